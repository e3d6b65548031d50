# The build settings shared with the interface: the version from package.json
# and the rest from build-settings.json at the repository root. Each can be
# replaced by a -DQUILLO_<NAME>=… cache entry or a QUILLO_<NAME> environment
# variable at configure time; the interface build honours the same variables.
get_filename_component(_quillo_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(_quillo_settings_file "${_quillo_root}/build-settings.json")
set(_quillo_package_file "${_quillo_root}/package.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${_quillo_settings_file}" "${_quillo_package_file}")
file(READ "${_quillo_settings_file}" _quillo_settings)
file(READ "${_quillo_package_file}" _quillo_package)

function(quillo_setting var json_text key)
  if(DEFINED ${var})
    return()
  elseif(DEFINED ENV{${var}})
    set(${var} "$ENV{${var}}" PARENT_SCOPE)
  else()
    string(JSON value GET "${json_text}" "${key}")
    set(${var} "${value}" PARENT_SCOPE)
  endif()
endfunction()

quillo_setting(QUILLO_VERSION "${_quillo_package}" version)
quillo_setting(QUILLO_APP_IDENTIFIER "${_quillo_settings}" appIdentifier)
quillo_setting(QUILLO_SERVER_URL "${_quillo_settings}" serverUrl)
quillo_setting(QUILLO_CAPTURE_URL "${_quillo_settings}" captureUrl)
quillo_setting(QUILLO_UPDATE_URL "${_quillo_settings}" updateUrl)
quillo_setting(QUILLO_UPDATE_PUBKEY "${_quillo_settings}" updatePubkey)
quillo_setting(QUILLO_LOG_LEVEL "${_quillo_settings}" logLevel)
