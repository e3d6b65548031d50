# Writes the page scripts as C strings: quillo_inject_<name>, e.g.
# quillo_inject_bridge for bridge.js. Run with -DOUT=<file> -DSOURCES=<list>.
set(body "// Generated from the page scripts; do not edit.\n")
foreach(src IN LISTS SOURCES)
  get_filename_component(name "${src}" NAME_WE)
  file(READ "${src}" text)
  string(FIND "${text}" ")QJS\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${src} contains the raw-string delimiter")
  endif()
  string(APPEND body "extern \"C\" const char quillo_inject_${name}[] = R\"QJS(${text})QJS\";\n")
endforeach()
file(WRITE "${OUT}" "${body}")
