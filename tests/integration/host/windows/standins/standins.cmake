# Stand-ins for the UI engine, the six native plug-ins and the application
# library, built into the Windows program's bundle, plus two test tools.
set(_standins ${CMAKE_CURRENT_LIST_DIR})

add_library(bw_engine SHARED ${_standins}/standin_engine.cpp ${_standins}/standin_record.h)
set_target_properties(bw_engine PROPERTIES PREFIX "")
target_compile_definitions(bw_engine PRIVATE BW_ENGINE_LIBRARY)
target_link_libraries(bw_engine PRIVATE bw_windows_flags bw_warnings user32 gdi32 advapi32 shcore)

set(BW_NATIVE_PLUGIN_TARGETS)
foreach(_plugin IN ITEMS Connectivity FileSelector Screen UrlLauncher WebView WindowManager)
    string(REGEX REPLACE "([a-z])([A-Z])" "\\1_\\2" _file ${_plugin})
    string(TOLOWER "${_file}_plugin" _target)
    add_library(${_target} SHARED ${_standins}/standin_plugin.cpp)
    set_target_properties(${_target} PROPERTIES PREFIX "")
    target_compile_definitions(${_target} PRIVATE
        BW_NATIVE_PLUGIN_LIBRARY
        BW_STANDIN_PLUGIN_FUNCTION=${_plugin}PluginRegisterWithRegistrar
        BW_STANDIN_PLUGIN_NAME="${_plugin}Plugin")
    target_link_libraries(${_target} PRIVATE bw_engine bw_windows_flags bw_warnings)
    list(APPEND BW_NATIVE_PLUGIN_TARGETS ${_target})
endforeach()

add_library(bw_standin_app SHARED ${_standins}/standin_app.cpp)
set_target_properties(bw_standin_app PROPERTIES
    PREFIX "" OUTPUT_NAME app SUFFIX ".so"
    RUNTIME_OUTPUT_DIRECTORY ${BW_BUNDLE_DIR}/data)
target_link_libraries(bw_standin_app PRIVATE bw_engine bw_windows_flags bw_warnings)

# Never part of the bundle: the tests plant it in the working folder.
add_library(bw_probe SHARED ${_standins}/probe.cpp)
set_target_properties(bw_probe PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/planted)
target_link_libraries(bw_probe PRIVATE bw_warnings)

add_executable(bw_wine_launcher ${_standins}/launcher.cpp)
set_target_properties(bw_wine_launcher PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
target_link_options(bw_wine_launcher PRIVATE -municode)
target_link_libraries(bw_wine_launcher PRIVATE bw_windows_flags bw_warnings)
