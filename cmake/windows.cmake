# The Windows files: the 32-bit DLL varnu.vlb (Varnu and the host interface)
# or the 64-bit DLL varnu.dll (Varnu, VarnuUtf8, their buffer forms and VarnuVersion), each with an import library for
# MinGW (libvarnu.dll.a) and one for MSVC (varnu.lib), and a version resource
# in the DLL and in varnu.exe.
if(NOT WIN32)
  return()
endif()

if(TARGET varnu_host)
  # varnu.vlb: undecorated exports from the module-definition file, a
  # start-up entry of its own.
  set(VARNU_DEF_FILE ${PROJECT_SOURCE_DIR}/host/varnu.def)
  set(VARNU_DLL_NAME varnu.vlb)
  set(VARNU_DLLTOOL_MACHINE i386)
  target_sources(varnu PRIVATE host/dll_main.cpp)
  set_target_properties(varnu PROPERTIES PREFIX "" SUFFIX ".vlb")
else()
  set(VARNU_DEF_FILE ${PROJECT_SOURCE_DIR}/host/varnu64.def)
  set(VARNU_DLL_NAME varnu.dll)
  set(VARNU_DLLTOOL_MACHINE i386:x86-64)
  set_target_properties(varnu PROPERTIES PREFIX "")
endif()
target_sources(varnu PRIVATE ${VARNU_DEF_FILE})

if(MINGW)
  # The compiler runtime is linked in: the DLL needs no DLL beyond Windows' own.
  target_link_options(varnu PRIVATE -static -Wl,--kill-at $<$<NOT:$<CONFIG:Debug>>:-s>)
  # The MinGW import library keeps the stdcall names (_Varnu@8) that C
  # callers link against, each importing its undecorated export.
  add_custom_command(TARGET varnu POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} -k -d ${VARNU_DEF_FILE} -D ${VARNU_DLL_NAME} -l $<TARGET_LINKER_FILE:varnu>
    VERBATIM)
  # The MSVC import library, in the short import format that MSVC's own tools
  # write (llvm-dlltool); GNU dlltool's long format when it is missing.
  find_program(VARNU_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
  if(VARNU_LLVM_DLLTOOL)
    set(msvc_dlltool ${VARNU_LLVM_DLLTOOL} -m ${VARNU_DLLTOOL_MACHINE})
  else()
    message(STATUS "llvm-dlltool not found: varnu.lib is made by ${CMAKE_DLLTOOL}")
    set(msvc_dlltool ${CMAKE_DLLTOOL})
  endif()
  add_custom_command(TARGET varnu POST_BUILD
    COMMAND ${msvc_dlltool} -k -d ${VARNU_DEF_FILE} -D ${VARNU_DLL_NAME}
            -l $<TARGET_FILE_DIR:varnu>/varnu.lib
    VERBATIM)
  install(FILES $<TARGET_FILE_DIR:varnu>/varnu.lib ${VARNU_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# The version resource: file and product version, description, company and
# product name.
enable_language(RC)
function(varnu_version_resource target file type description)
  set(VARNU_RC_FILE ${file})
  set(VARNU_RC_TYPE ${type})
  foreach(field DESCRIPTION COMPANY PRODUCT)
    set(value "${description}")
    if(field STREQUAL "COMPANY")
      set(value "${VARNU_MAKER_COMPANY}")
    elseif(field STREQUAL "PRODUCT")
      set(value "${VARNU_PRODUCT_NAME}")
    endif()
    string(REPLACE "\"" "\"\"" value "${value}")
    set(VARNU_RC_${field} "${value}")
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${PROJECT_BINARY_DIR}/generated/${file}.rc @ONLY)
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/generated/${file}.rc)
endfunction()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(bits 64)
else()
  set(bits 32)
endif()
set(VARNU_DLL_DESCRIPTION "${PROJECT_DESCRIPTION} (${bits}-bit DLL)")
set(VARNU_CLI_DESCRIPTION "${PROJECT_DESCRIPTION}: the varnu command (${bits}-bit)")
varnu_version_resource(varnu ${VARNU_DLL_NAME} VFT_DLL "${VARNU_DLL_DESCRIPTION}")
if(TARGET varnu_cli)
  varnu_version_resource(varnu_cli varnu.exe VFT_APP "${VARNU_CLI_DESCRIPTION}")
endif()
