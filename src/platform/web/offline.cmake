# Run with cmake -P once the site is complete: writes SITE/sw.js from the service
# worker in this folder with every file of the site, its SHA-256, and the build's
# version, a hash over all of them (so it changes with any file's content).
#   cmake -DSITE=<dir> -DWORKER=<sw.js> -P offline.cmake
file(GLOB_RECURSE files RELATIVE ${SITE} ${SITE}/*)
list(REMOVE_ITEM files sw.js)
list(SORT files)
set(entries "")
set(all "")
foreach(f ${files})
  file(SHA256 ${SITE}/${f} sum)
  list(APPEND entries "\"${f}\": \"${sum}\"")
  string(APPEND all "${f} ${sum}\n")
endforeach()
list(JOIN entries ",\n  " GE_SITE_FILES)
set(GE_SITE_FILES "\n  ${GE_SITE_FILES}\n")
string(SHA256 version "${all}")
string(SUBSTRING ${version} 0 16 GE_SITE_VERSION)
configure_file(${WORKER} ${SITE}/sw.js @ONLY)
