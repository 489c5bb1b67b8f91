# Writes OUTPUT, a C++ source holding every reference file given in FILES (a ;-list) as bytes, so
# that qxhost carries its node descriptions without reading files at run time, and the parameters'
# aliases they give as a table (BuiltinParamAliases).
# cmake -DOUTPUT=... -DFILES=a.json;b.json -P EmbedReference.cmake
set(body "")
set(rows "")
set(aliases "")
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
  # The parameters' aliases, what loading a scene needs of the reference, as a table: a scene is
  # then loaded without parsing the whole reference (NodeReference::Builtin checks the files).
  file(READ "${f}" doc)
  string(JSON nodes ERROR_VARIABLE bad LENGTH "${doc}")
  if(bad)
    continue()  # malformed: NodeReference::Builtin says where
  endif()
  foreach(i RANGE 1 ${nodes})
    math(EXPR i "${i} - 1")
    string(JSON id ERROR_VARIABLE bad MEMBER "${doc}" ${i})
    string(JSON params ERROR_VARIABLE bad LENGTH "${doc}" "${id}" params)
    if(bad OR params EQUAL 0)
      continue()
    endif()
    foreach(k RANGE 1 ${params})
      math(EXPR k "${k} - 1")
      string(JSON type ERROR_VARIABLE bad TYPE "${doc}" "${id}" params ${k} alias)
      if(NOT bad AND type STREQUAL "STRING")
        string(JSON alias GET "${doc}" "${id}" params ${k} alias)
        string(JSON index GET "${doc}" "${id}" params ${k} index)
        string(REPLACE "\\" "\\\\" alias "${alias}")
        string(REPLACE "\"" "\\\"" alias "${alias}")
        string(APPEND aliases "    {${id}u, ${index}, \"${alias}\"},\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(aliases STREQUAL "")
  set(aliasTable "std::span<const ParamAlias> BuiltinParamAliases() { return {}; }\n\n")
else()
  string(CONCAT aliasTable
    "namespace {\nconst ParamAlias kAliases[] = {\n${aliases}};\n}  // namespace\n\n"
    "std::span<const ParamAlias> BuiltinParamAliases() { return kAliases; }\n\n")
endif()
if(n EQUAL 0)
  message(FATAL_ERROR "no reference files to embed")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from qxhost/reference/*.json by EmbedReference.cmake; do not edit.\n"
  "#include \"reference/NodeReference.h\"\n\nnamespace qxhost {\n\nnamespace {\n${body}"
  "const ReferenceSource kSources[] = {\n${rows}};\n}  // namespace\n\n"
  "std::span<const ReferenceSource> BuiltinReferenceSources() { return kSources; }\n\n"
  "${aliasTable}"
  "}  // namespace qxhost\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
