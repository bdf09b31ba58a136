# cmake -DCOMPILER=... -DROOT=<layer include root> -DOWN=<header> -DABOVE=<header> -DWORK=<dir>
# -P CheckLayerRule.cmake: OWN must compile through ROOT, ABOVE must fail as a missing file.
file(MAKE_DIRECTORY "${WORK}")

function(compile header result_var output_var)
  set(probe "${WORK}/probe.cpp")
  file(WRITE "${probe}" "#include \"${header}\"\n")
  execute_process(COMMAND "${COMPILER}" -std=c++17 -fsyntax-only -I "${ROOT}" "${probe}"
                  RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

compile("${OWN}" result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OWN} does not compile through ${ROOT}:\n${output}")
endif()

compile("${ABOVE}" result output)
if(result EQUAL 0)
  message(FATAL_ERROR "${ABOVE} compiles through ${ROOT}: a layer can include from above it")
endif()
if(NOT output MATCHES "No such file")
  message(FATAL_ERROR "${ABOVE} failed through ${ROOT}, but not as a missing file:\n${output}")
endif()
message(STATUS "${ABOVE} is out of reach through ${ROOT}")
