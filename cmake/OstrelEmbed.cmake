# Writes OUT_DIR/SYMBOL.h and OUT_DIR/SYMBOL.cpp holding the bytes of FILES (see
# OstrelResources.cmake). Run with cmake -P.
file(MAKE_DIRECTORY ${OUT_DIR})
string(REPLACE "|" ";" FILES "${FILES}")
file(WRITE ${OUT_DIR}/${SYMBOL}.h
  "#pragma once\n// Generated from resources: the bytes of a built-in file by its name (\"\" if unknown).\n"
  "#include <string_view>\nstd::string_view ${SYMBOL}(std::string_view file_name);\n")
set(body "#include \"${SYMBOL}.h\"\nnamespace {\n")
set(lookup "")
set(index 0)
foreach(path ${FILES})
  get_filename_component(name ${path} NAME)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "const char kFile${index}[] = {${bytes} 0};\n")
  string(APPEND lookup "  if (file_name == \"${name}\") return {kFile${index}, ${size}};\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "}  // namespace\nstd::string_view ${SYMBOL}(std::string_view file_name) {\n${lookup}  return {};\n}\n")
file(WRITE ${OUT_DIR}/${SYMBOL}.cpp "${body}")
