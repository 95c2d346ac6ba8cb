# Writes the man page IN to OUT with the project's VERSION in its title
# line, so the page's footer names the version the program and the package
# have, from the one place the build keeps it (the source page names none).
file(READ ${IN} page)
string(REGEX REPLACE "(\\.TH [^\n]*\"playeredit)\"" "\\1 ${VERSION}\"" page "${page}")
if(NOT page MATCHES "\"playeredit ${VERSION}\"")
  message(FATAL_ERROR "${IN}: no .TH line with \"playeredit\" for the version")
endif()
file(WRITE ${OUT} "${page}")
