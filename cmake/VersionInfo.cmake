# zvt_version_info(target "description" "original file name"): gives a program its version
# information, the nine "Key=Value" texts in the ELF section ".zvt_version", from the project
# version. core/version reads them back from the file on disk.
function(zvt_version_info target description filename)
    set(ZVT_VI_DESCRIPTION "${description}")
    set(ZVT_VI_FILENAME "${filename}")
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_info.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version_info.cpp.in ${out} @ONLY)
    target_sources(${target} PRIVATE ${out})
endfunction()
