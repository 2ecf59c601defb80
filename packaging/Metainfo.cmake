# Writes the software-centre entry. Included by packaging/CMakeLists.txt, and
# run on its own by the packaging test to write it with and without a web site:
#   cmake -DKIRABO_WEBSITE=<url or empty> -DPROJECT_VERSION=<v> -DMETAINFO_IN=<in> -DMETAINFO_OUT=<out> -P Metainfo.cmake
# The home page and the screenshot are written only where a site is given:
# an address that leads nowhere is worse than none.
set(KIRABO_WEB_ENTRIES "")
if(KIRABO_WEBSITE)
  string(REGEX REPLACE "/+$" "" site "${KIRABO_WEBSITE}")
  string(CONCAT KIRABO_WEB_ENTRIES
    "  <url type=\"homepage\">${site}</url>\n"
    "  <screenshots>\n"
    "    <screenshot type=\"default\">\n"
    "      <caption>The current names beside the planned new names</caption>\n"
    "      <caption xml:lang=\"ja\">今のファイル名と新しいファイル名</caption>\n"
    "      <image>${site}/main-window.png</image>\n"
    "    </screenshot>\n"
    "  </screenshots>\n")
endif()
configure_file(${METAINFO_IN} ${METAINFO_OUT} @ONLY)
