// Compiled-in settings of the application. The build settings (version,
// identifier, service addresses, update key, log level) come from
// package.json and build-settings.json, the same values the interface is
// built with; see shell/cmake/build_settings.cmake for overriding them.
#pragma once

#include <string_view>

#include "quillo/build_settings.h"

namespace quillo {

inline constexpr std::string_view PRODUCT_NAME = "Quillo";
inline constexpr std::string_view VERSION = QUILLO_BUILD_VERSION;
inline constexpr std::string_view DESCRIPTION =
    "Quillo \xE2\x80\x94 view and sign PDFs, on your computer or with Quillo";

// Reverse-domain identifier: names the log folder and the keychain service.
inline constexpr std::string_view APP_IDENTIFIER = QUILLO_BUILD_APP_IDENTIFIER;

// Cloud server used until the user chooses another one.
inline constexpr std::string_view DEFAULT_SERVER_URL = QUILLO_BUILD_SERVER_URL;
// Base address of the phone-capture service.
inline constexpr std::string_view CAPTURE_BASE_URL = QUILLO_BUILD_CAPTURE_URL;
// Base address of the release feed ("/{target}-{arch}/latest.json" is appended).
inline constexpr std::string_view UPDATE_FEED_URL = QUILLO_BUILD_UPDATE_URL;
// Base64 of the minisign public-key text that signs update archives.
inline constexpr std::string_view UPDATE_PUBLIC_KEY = QUILLO_BUILD_UPDATE_PUBKEY;
// Lowest level written to the log: ERROR, WARN, INFO, DEBUG or TRACE.
inline constexpr std::string_view LOG_LEVEL = QUILLO_BUILD_LOG_LEVEL;

// Main window.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr int WINDOW_WIDTH = 1280;
inline constexpr int WINDOW_HEIGHT = 860;
inline constexpr int WINDOW_MIN_WIDTH = 880;
inline constexpr int WINDOW_MIN_HEIGHT = 600;

// Origin the interface is served from by the shell's own scheme.
inline constexpr std::string_view SCHEME = "quillo";
inline constexpr std::string_view ORIGIN = "quillo://localhost";

}  // namespace quillo
