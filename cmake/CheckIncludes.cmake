# Run as a test (cmake -DSOURCE_DIR=... -P CheckIncludes.cmake). Each module sees only the
# headers of the modules it links, but a bare "File.h" is still found beside the including
# file; inside globe/ that would let the storage core reach the engine unseen, and a path
# with ".." reaches any folder from there. So every project include in the modules names its
# folder, and none climbs out of it.
set(modules base globe xml archive update program scenario mapview app)
set(bad)
foreach(module IN LISTS modules)
  file(GLOB files ${SOURCE_DIR}/${module}/*.h ${SOURCE_DIR}/${module}/*.cpp)
  foreach(f IN LISTS files)
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]*)\".*$" "\\1" target "${line}")
      # The build's generated version header is the one exception.
      if((NOT target MATCHES "/" AND NOT target STREQUAL "VtrVersion.h") OR target MATCHES "\\.\\.")
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
        list(APPEND bad "${rel}: #include \"${target}\"")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "Includes without their folder or climbing out of it (write \"folder/File.h\"):\n${text}")
endif()
