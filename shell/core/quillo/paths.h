// Path and address rules shared by the file commands and the pending files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

// Text after the last dot of the last path component. None when that
// component has no dot or only a leading one (".pdf"); empty when it ends in
// a dot ("a."). Trailing "/" and "." components are skipped; ".." has none.
std::optional<std::string> path_extension(std::string_view path);

// `path` when its extension, lower-cased, is one of `extensions` (given in
// lower case, the first preferred) or when the list is empty or holds "*";
// otherwise `path` with "." and the first extension appended (no second dot
// after a name ending in one). A save dialog on Linux returns a typed name as
// it was typed, without the extension its filter stands for.
std::string with_extension(std::string_view path, const std::vector<std::string>& extensions);

// ASCII lower-casing (other bytes unchanged).
std::string ascii_lower(std::string_view text);

// Each "%" followed by two hex digits (either case) becomes that byte; any
// other "%" stays literal.
std::string percent_decode(std::string_view text);

// nullopt when `bytes` is valid UTF-8; otherwise the decoder's text:
//   "invalid utf-8 sequence of {n} bytes from index {i}"
//   "incomplete utf-8 byte sequence from index {i}"
// where i counts the valid bytes before the fault and n (1..3) is the length
// of the maximal ill-formed subpart.
std::optional<std::string> utf8_error(std::string_view bytes);

// Replaces every maximal ill-formed subpart with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// "file:///a/b%20c.pdf" or "file://localhost/a/b.pdf" -> the decoded path
// (bytes, possibly not UTF-8). Other hosts, other schemes and addresses
// without a path give nullopt. Query and fragment are not part of the path.
std::optional<std::string> file_url_to_path(std::string_view url);

// `path` unchanged when absolute; otherwise `cwd` + "/" + `path`. An empty
// `cwd` means this process's current folder.
std::string resolve_path(std::string_view path, std::string_view cwd);

}  // namespace quillo
