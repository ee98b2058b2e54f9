# Warnings for every target of the project. ZVT_WERROR turns them into errors (CI sets it).
option(ZVT_WERROR "Treat compiler warnings as errors" OFF)

function(zvt_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
        -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
        -Wimplicit-fallthrough)
    if(ZVT_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
