#include <gtest/gtest.h>

#include "quillo/dispatcher.h"
#include "quillo/grants.h"
#include "test_support.h"

namespace quillo {
namespace {

using testing::call;
using testing::json_request;

TEST(Dispatcher, RoutesByNameAndRefusesUnknownCommands) {
  Dispatcher d;
  d.add("echo", [](CommandRequest r, Respond respond) { respond(Reply::json(r.json)); });
  EXPECT_TRUE(d.has("echo"));
  EXPECT_EQ(call(d, json_request("echo", "{\"a\":1}")).text, "{\"a\":1}");
  Reply unknown = call(d, json_request("secret_steal", "{}"));
  EXPECT_EQ(unknown.kind, Reply::Kind::Failure);
  EXPECT_EQ(unknown.text, "unknown command: secret_steal");
}

TEST(Dispatcher, ArgumentErrors) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {"{\"path\":\"/a.pdf\"}", ""},
      {"{}", "invalid args `path` for command `cmd`: missing field `path`"},
      {"", "invalid args `path` for command `cmd`: missing field `path`"},
      {"{\"path\":null}", "invalid args `path` for command `cmd`: invalid type: null, expected a string"},
      {"{\"path\":1.5}", "invalid args `path` for command `cmd`: invalid type: floating point `1.5`, expected a string"},
      {"{\"path\":[\"a\"]}", "invalid args `path` for command `cmd`: invalid type: sequence, expected a string"},
      {"[1]", "invalid args `path` for command `cmd`: invalid type: sequence, expected a map"},
      {"{not json", "invalid args `path` for command `cmd`: the arguments are not valid JSON"},
  };
  for (const auto& c : cases) {
    CommandArgs args(json_request("cmd", c.json));
    std::string error;
    args.text("path", error);
    EXPECT_EQ(error, c.error) << c.json;
  }
}

TEST(Reply, FailureIsOneLine) {
  EXPECT_EQ(Reply::failure("first\nsecond\r\nthird").text, "first second  third");
  EXPECT_FALSE(Reply::failure("x").ok());
  EXPECT_EQ(Reply::null().text, "null");
}

TEST(Grants, OnlyListedFacilitiesPass) {
  for (const char* name : {"app.info", "dialog.open", "dialog.save", "opener.open_url", "opener.reveal",
                           "log.write", "window.set_title", "process.restart", "updater.check",
                           "updater.download_and_install", "resources.close"})
    EXPECT_TRUE(facility_granted(name)) << name;
  for (const char* name : {"process.exit", "dialog.message", "dialog.ask", "fs.read", "shell.execute", ""})
    EXPECT_FALSE(facility_granted(name)) << name;
  EXPECT_EQ(facility_refusal("process.exit"), "not allowed: process.exit");
}

}  // namespace
}  // namespace quillo
