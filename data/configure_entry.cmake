# Writes one menu entry at install time, with the program's and the data folder's absolute paths
# under the prefix installed to.
# In: ENTRY_TEMPLATE, ENTRY_OUTPUT, ENTRY_PROGRAM, and ENTRY_BIN_DIR and ENTRY_DATA_DIR as the
# install rules give them (relative to the prefix, or absolute).
foreach(dir ENTRY_BIN_DIR ENTRY_DATA_DIR)
    if(NOT IS_ABSOLUTE "${${dir}}")
        set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
    endif()
    cmake_path(NORMAL_PATH ${dir})
    string(REGEX REPLACE "(.)/+$" "\\1" ${dir} "${${dir}}")
endforeach()

# Values of an entry take a backslash doubled; Exec's argument also needs quotes around a path
# with a space or another character that the entry's command line reserves, and %% for a %.
set(program "${ENTRY_BIN_DIR}/${ENTRY_PROGRAM}")
string(REPLACE "%" "%%" program "${program}")
if(program MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" program "${program}")
    set(program "\"${program}\"")
endif()
string(REPLACE "\\" "\\\\" ENTRY_EXEC "${program}")
string(REPLACE "\\" "\\\\" ENTRY_DATA_DIR "${ENTRY_DATA_DIR}")

configure_file("${ENTRY_TEMPLATE}" "${ENTRY_OUTPUT}" @ONLY)
