# Rebuilds the import library of a DLL whose WINAPI exports carry plain names (--kill-at):
# the linker's own import library would name the imports with their @N suffix, which the DLL
# does not export. Called as: cmake -DDEF= -DDLLTOOL= -DDLL= -DLIB= -P StdcallImportLibrary.cmake
file(READ "${DEF}" text)
# "    Name = Name@N @1" becomes "    Name@N": dlltool --kill-at then imports "Name".
string(REGEX REPLACE "([ \t]+)[A-Za-z0-9_]+ = ([A-Za-z0-9_@]+) @[0-9]+" "\\1\\2" text "${text}")
file(WRITE "${DEF}.decorated" "${text}")
execute_process(COMMAND "${DLLTOOL}" --input-def "${DEF}.decorated" --dllname "${DLL}"
                        --output-lib "${LIB}" --kill-at
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dlltool failed: ${result}")
endif()
