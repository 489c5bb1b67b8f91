# Writes OUTPUT, a C++ source holding every reference file given in FILES (a ;-list) as bytes, so
# that qxhost carries its node descriptions without reading files at run time.
# cmake -DOUTPUT=... -DFILES=a.json;b.json -P EmbedReference.cmake
set(body "")
set(rows "")
set(n 0)
list(SORT FILES)
foreach(f IN LISTS FILES)
  get_filename_component(name "${f}" NAME)
  file(READ "${f}" hex HEX)
  string(LENGTH "${hex}" len)
  math(EXPR size "${len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "const char kFile${n}[] = {${bytes}'\\0'};\n")
  string(APPEND rows "    {\"${name}\", {kFile${n}, ${size}}},\n")
  math(EXPR n "${n} + 1")
endforeach()
if(n EQUAL 0)
  message(FATAL_ERROR "no reference files to embed")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from qxhost/reference/*.json by EmbedReference.cmake; do not edit.\n"
  "#include \"reference/NodeReference.h\"\n\nnamespace qxhost {\n\nnamespace {\n${body}"
  "const ReferenceSource kSources[] = {\n${rows}};\n}  // namespace\n\n"
  "std::span<const ReferenceSource> BuiltinReferenceSources() { return kSources; }\n\n"
  "}  // namespace qxhost\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
