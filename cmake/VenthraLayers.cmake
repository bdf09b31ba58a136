# The layer rule: a layer's sources see only their own folders and those of the layers below.
# Each layer library gets an include root of its own in the build tree, holding links to exactly
# those folders, so `#include "host/records.h"` from kernels/ is "No such file" instead of a
# dependency nobody meant.

set(VENTHRA_LAYER_FOLDERS_venthra_kernels kernels)
set(VENTHRA_LAYER_FOLDERS_venthra_dispatch kernels cpu)
set(VENTHRA_LAYER_FOLDERS_venthra_passes kernels cpu frame passes)
set(VENTHRA_LAYER_FOLDERS_venthra_core kernels cpu frame passes core)
set(VENTHRA_LAYER_FOLDERS_venthra_module kernels cpu frame passes core host)
set(VENTHRA_LAYER_FOLDERS_venthra_ffv1 kernels cpu ffv1)
set(VENTHRA_LAYER_FOLDERS_venthra_cli kernels cpu frame passes core ffv1 venthra)

function(venthra_layer_root layer out)
  set(${out} "${PROJECT_BINARY_DIR}/layers/${layer}" PARENT_SCOPE)
endfunction()

# venthra_layer(<layer target>): gives the target its include root.
function(venthra_layer target)
  if(NOT DEFINED VENTHRA_LAYER_FOLDERS_${target})
    message(FATAL_ERROR "${target} is not a layer")
  endif()
  venthra_layer_root(${target} root)
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}")
  foreach(folder IN LISTS VENTHRA_LAYER_FOLDERS_${target})
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE "${root}")
  # The filter's layers never throw. Built without exceptions they need no unwinding tables or
  # handlers, so the module does not carry the C++ runtime's unwinder and exception pool (whose
  # buffer the leak checker reports once the module is unloaded). The command-line host's own
  # layer uses the standard library's exceptions and keeps them.
  if(NOT target STREQUAL "venthra_cli")
    target_compile_options(${target} PRIVATE -fno-exceptions)
  endif()
endfunction()

# A test that the rule holds: through each layer's root a header of its own layer compiles, and
# one of the layer above it does not.
function(venthra_add_layer_rule_test)
  set(cases
      "venthra_kernels|kernels/kernel_set.h|frame/workspace.h"
      "venthra_kernels|kernels/kernel_set.h|host/records.h"
      "venthra_dispatch|cpu/kernel_sets.h|passes/passes.h"
      "venthra_passes|passes/passes.h|core/filter_luma.h"
      "venthra_core|core/filter_luma.h|host/frame_entry.h"
      "venthra_core|core/frame_rules.h|venthra/luma_mapping.h")
  if(TARGET venthra_cli)
    list(APPEND cases "venthra_cli|venthra/luma_mapping.h|host/records.h")
    list(APPEND cases "venthra_ffv1|ffv1/frame_encoder.h|venthra/own_ffv1.h")
    list(APPEND cases "venthra_ffv1|cpu/processor_level.h|passes/passes.h")
  endif()
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 layer)
    list(GET fields 1 own)
    list(GET fields 2 above)
    venthra_layer_root(${layer} root)
    string(MAKE_C_IDENTIFIER "${above}" tag)
    add_test(NAME layer_rule.${layer}.${tag}
      COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DROOT=${root} -DOWN=${own}
              -DABOVE=${above} -DWORK=${PROJECT_BINARY_DIR}/layer_rule/${layer}.${tag}
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayerRule.cmake)
  endforeach()
endfunction()
