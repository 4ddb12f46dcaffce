# Every subsystem folder is its own static library, so a unit under construction in one
# folder never breaks the build of another. Units named frm* are Qt windows and go to the
# GUI library; everything else is Qt-free core.
set(RORIROZ_VERSION_STRING "${PROJECT_VERSION}")
configure_file(${PROJECT_SOURCE_DIR}/src/core/Version.h.in ${PROJECT_BINARY_DIR}/generated/Version.h @ONLY)
# The deployment values become C string literals as they stand.
foreach(value IN ITEMS RORIROZ_VERSION_CHECK_URL RORIROZ_SUPPORT_EMAIL)
  if("${${value}}" MATCHES "[\"\\]")
    message(FATAL_ERROR "${value} may hold no quote and no backslash")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/src/core/Deployment.h.in
               ${PROJECT_BINARY_DIR}/generated/Deployment.h @ONLY)

function(roriroz_sources out folder pattern)
  file(GLOB all CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  set(result "")
  foreach(f IN LISTS all)
    get_filename_component(name ${f} NAME)
    if(pattern STREQUAL "gui" AND name MATCHES "^frm")
      list(APPEND result ${f})
    elseif(pattern STREQUAL "core" AND NOT name MATCHES "^frm" AND NOT name STREQUAL "main.cpp")
      list(APPEND result ${f})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Core libraries, in dependency order. The shell's Qt-free units (translation, settings)
# sit in the first one with the batch core, since every worker looks up its messages.
set(RORIROZ_CORE_SUBSYSTEMS core tags renaming writing tools freedb undo)
set(previous "")
foreach(sub IN LISTS RORIROZ_CORE_SUBSYSTEMS)
  roriroz_sources(srcs ${sub} core)
  if(sub STREQUAL "core")
    roriroz_sources(app_srcs app core)
    list(APPEND srcs ${app_srcs})
  endif()
  if(NOT srcs)
    # A subsystem not built yet still gets its library, so the chain stays whole.
    set(placeholder ${PROJECT_BINARY_DIR}/generated/empty_${sub}.cpp)
    file(WRITE ${placeholder} "// no units yet\n")
    set(srcs ${placeholder})
  endif()
  add_library(rz_${sub} STATIC ${srcs})
  target_include_directories(rz_${sub} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(rz_${sub} PUBLIC ${previous} Threads::Threads)
  set(previous rz_${sub})
endforeach()
target_link_libraries(rz_core PUBLIC ICU::uc ICU::i18n EXPAT::EXPAT PkgConfig::PCRE2)
# libcurl is opened when the first request is made (core/CurlOnDemand.cpp); only its
# headers are needed here.
target_include_directories(rz_core PRIVATE
  $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(rz_core PUBLIC ${CMAKE_DL_LIBS})
# The CDDB disc ID of a table of contents.
pkg_check_modules(DISCID REQUIRED IMPORTED_TARGET libdiscid)
target_link_libraries(rz_freedb PUBLIC PkgConfig::DISCID)

add_library(roriroz_core INTERFACE)
target_link_libraries(roriroz_core INTERFACE rz_undo)

# The Qt-free part of the crash report (stacks, symbols, the signal handler's file); only the
# desktop program and its tests link it.
pkg_check_modules(LIBDW REQUIRED IMPORTED_TARGET libdw)
roriroz_sources(crash_srcs crash core)
add_library(rz_crash STATIC ${crash_srcs})
target_link_libraries(rz_crash PUBLIC rz_core PkgConfig::LIBDW ${CMAKE_DL_LIBS})

# Command-line front end. Its commands register themselves at start-up, so they are an
# object library (never an archive, whose unreferenced members the linker would drop); the
# generator of its manual page and shell completion links the very same command table.
file(GLOB cli_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/cli/*.cpp)
list(FILTER cli_srcs EXCLUDE REGEX "/main\\.cpp$")
add_library(rz_cli OBJECT ${cli_srcs})
target_link_libraries(rz_cli PUBLIC roriroz_core)
add_executable(roriroz-cli ${PROJECT_SOURCE_DIR}/src/cli/main.cpp)
target_link_libraries(roriroz-cli PRIVATE rz_cli)
add_executable(roriroz-cli-docs ${PROJECT_SOURCE_DIR}/src/cli/docs/CliDocs.cpp)
target_link_libraries(roriroz-cli-docs PRIVATE rz_cli)

if(RORIROZ_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  set(CMAKE_AUTOMOC ON)
  set(gui_srcs "")
  foreach(sub IN ITEMS core renaming writing tools freedb app crash)
    roriroz_sources(s ${sub} gui)
    list(APPEND gui_srcs ${s})
  endforeach()
  file(GLOB gui_qt_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/gui/*.cpp)
  list(APPEND gui_srcs ${gui_qt_srcs})
  add_library(roriroz_gui STATIC ${gui_srcs})
  target_link_libraries(roriroz_gui PUBLIC roriroz_core rz_crash Qt6::Widgets)
  add_executable(roriroz ${PROJECT_SOURCE_DIR}/src/app/main.cpp)
  target_link_libraries(roriroz PRIVATE roriroz_gui)
  set_target_properties(roriroz_gui roriroz PROPERTIES AUTOMOC ON)
endif()

if(RORIROZ_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()
if(RORIROZ_BENCH)
  add_subdirectory(bench)
endif()
if(RORIROZ_FUZZ)
  add_subdirectory(fuzz)
endif()
