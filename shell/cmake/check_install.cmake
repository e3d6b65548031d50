# ctest: `cmake --install` with DESTDIR and a prefix puts every file of the
# desktop integration where the desktop looks for it.
#   cmake -DBUILD=<build dir> -DSTAGE=<scratch dir> -DID=<app identifier>
#         -DICON_SIZES=<16,24,...> -P check_install.cmake
file(REMOVE_RECURSE "${STAGE}")
set(ENV{DESTDIR} "${STAGE}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix /opt/quillo-test
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(root "${STAGE}/opt/quillo-test")
set(expected bin/quillo share/applications/${ID}.desktop share/metainfo/${ID}.metainfo.xml
             share/icons/hicolor/scalable/apps/${ID}.svg)
if(NOT ICON_SIZES)
  message(FATAL_ERROR "ICON_SIZES not given")
endif()
string(REPLACE "," ";" icon_sizes "${ICON_SIZES}")
foreach(size IN LISTS icon_sizes)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${ID}.png)
endforeach()
foreach(f IN LISTS expected)
  if(NOT EXISTS "${root}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(REMOVE_RECURSE "${STAGE}")
