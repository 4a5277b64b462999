# cmake -DNM=<nm> -DLIBRARY=<Tindle.so> -P CheckExports.cmake
# Fails unless the dynamic symbol table defines exactly the fifteen TINDLE functions.
set(expected
    TINDLEGetCompanyStr TINDLEGetCopyRightStr TINDLEGetLastErrorID TINDLEGetLastErrorStr TINDLEGetProductStr
    TINDLEGetTradeMarkStr TINDLEGetVerStr TINDLEGetVersion TINDLELoadString TINDLEMsgBox TINDLESetIceName
    TINDLESetLastError TINDLESetLastErrorID TINDLESetParentWnd TINDLEShowLastError)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} -D --defined-only ${LIBRARY} failed (${result}): ${errors}")
endif()

# Lines read "<value> <type> <name>"; every defined dynamic symbol counts, functions or not.
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(exported)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND exported "${name}")
endforeach()
list(SORT exported)
list(SORT expected)
if(NOT exported STREQUAL expected)
    set(extra ${exported})
    list(REMOVE_ITEM extra ${expected})
    set(missing ${expected})
    list(REMOVE_ITEM missing ${exported})
    message(FATAL_ERROR "${LIBRARY} exports the wrong set of symbols; extra: [${extra}] missing: [${missing}]")
endif()
message(STATUS "${LIBRARY} exports exactly the fifteen TINDLE functions")
