# The vector loops' units are compiled for their own instruction sets. Any symbol one of
# them defines for other units to link to (an inline function or template instantiation
# not inlined everywhere, as in an unoptimised build) could be the copy the linker keeps
# for every unit, and run where the processor lacks AVX2. So each must define its entry
# point and nothing else.
#
#   cmake -DNM=nm -DLIBRARY=libvesperlyn_engine.a -P vector_units_linkage.cmake
execute_process(COMMAND ${NM} -A --defined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not list ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(entries 0)
set(shared "")
foreach(line IN LISTS lines)
  # Lower-case types are local to their unit, but for u (unique global).
  if(line MATCHES ":(kernel_(avx2|sse2)\\.cpp\\.o):[0-9a-f]* ([A-Zu]) ([^ ]+)$")
    set(unit "${CMAKE_MATCH_1}")
    set(type "${CMAKE_MATCH_3}")
    set(symbol "${CMAKE_MATCH_4}")
    if(symbol MATCHES "^_ZN6vesper13runKernel(Avx2|Sse2)E")
      math(EXPR entries "${entries} + 1")
    else()
      string(APPEND shared "\n  ${unit}: ${type} ${symbol}")
    endif()
  endif()
endforeach()
if(NOT shared STREQUAL "")
  message(FATAL_ERROR "the vector units define symbols other units may link to:${shared}")
endif()
if(NOT entries EQUAL 2)
  message(FATAL_ERROR "expected the two entry points runKernelAvx2 and runKernelSse2 in ${LIBRARY}, found ${entries}")
endif()
