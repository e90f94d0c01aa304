/* The UI engine's embedding interface for the Windows host: a plain C ABI, so
 * the host, the engine and the native plug-ins may come from different
 * compilers. Strings are UTF-8 except the three paths, which are UTF-16 (the
 * host's wide strings); native window handles travel as void* (an HWND on
 * Windows). The host only ever calls the functions below. */
#ifndef BW_ENGINE_EMBEDDING_API_H
#define BW_ENGINE_EMBEDDING_API_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#if defined(_WIN32) && defined(BW_ENGINE_LIBRARY)
#define BW_EMBEDDING_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define BW_EMBEDDING_EXPORT __declspec(dllimport)
#else
#define BW_EMBEDDING_EXPORT __attribute__((visibility("default")))
#endif

#if defined(_WIN32) && defined(BW_NATIVE_PLUGIN_LIBRARY)
#define BW_NATIVE_PLUGIN_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define BW_NATIVE_PLUGIN_EXPORT __declspec(dllimport)
#else
#define BW_NATIVE_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TovanaEngine TovanaEngine;
typedef struct TovanaViewController TovanaViewController;
typedef struct TovanaView TovanaView;
typedef struct TovanaPluginRegistrar TovanaPluginRegistrar;

/* Everything the engine is started from. The engine copies what it keeps; the
 * host may free the project after TovanaEngineCreate returns. */
typedef struct
{
    size_t structSize; /* sizeof(TovanaEngineProject), for later growth */
    const wchar_t* assetsPath;
    const wchar_t* icuDataPath;
    const wchar_t* aotLibraryPath; /* the application library */
    const char* entryPoint;        /* NULL or "" for the default entry point */
    int entryPointArgumentCount;
    const char* const* entryPointArguments; /* UTF-8, program name not included */
    int engineOptionA;                      /* 0: the engine's default */
    int engineOptionB;                      /* 0: the engine's default */
} TovanaEngineProject;

typedef void (*TovanaNextFrameCallback)(void* userData);

/* NULL when the engine cannot be created (for example the application
 * library or its entry point is missing). */
BW_EMBEDDING_EXPORT TovanaEngine* TovanaEngineCreate(const TovanaEngineProject* project);
/* For an engine no view controller took over. */
BW_EMBEDDING_EXPORT void TovanaEngineDestroy(TovanaEngine* engine);

/* Takes ownership of the engine in every case: on failure (NULL) the engine
 * has already been destroyed. A NULL engine gives NULL. */
BW_EMBEDDING_EXPORT TovanaViewController* TovanaViewControllerCreate(int width, int height, TovanaEngine* engine);
/* Destroys the controller, its view and the engine it owns. */
BW_EMBEDDING_EXPORT void TovanaViewControllerDestroy(TovanaViewController* controller);
BW_EMBEDDING_EXPORT TovanaEngine* TovanaViewControllerGetEngine(TovanaViewController* controller);
/* NULL when the controller has no view. */
BW_EMBEDDING_EXPORT TovanaView* TovanaViewControllerGetView(TovanaViewController* controller);
BW_EMBEDDING_EXPORT void TovanaViewControllerForceRedraw(TovanaViewController* controller);
/* Offers a top-level window message to the engine first. Returns nonzero and
 * sets *result when the engine handled it. */
BW_EMBEDDING_EXPORT int TovanaViewControllerHandleTopLevelWindowProc(TovanaViewController* controller, void* window,
                                                                     uint32_t message, uintptr_t wparam,
                                                                     intptr_t lparam, intptr_t* result);

BW_EMBEDDING_EXPORT void* TovanaViewGetNativeWindow(TovanaView* view);

/* The registrar a native plug-in registers its channels with; owned by the
 * engine and valid as long as the engine runs. */
BW_EMBEDDING_EXPORT TovanaPluginRegistrar* TovanaEngineGetPluginRegistrar(TovanaEngine* engine, const char* pluginName);
/* Called once, on the host's thread from its message loop (never from inside
 * this call), after the next frame has been drawn. */
BW_EMBEDDING_EXPORT void TovanaEngineSetNextFrameCallback(TovanaEngine* engine, TovanaNextFrameCallback callback,
                                                          void* userData);
BW_EMBEDDING_EXPORT void TovanaEngineReloadSystemFonts(TovanaEngine* engine);

/* DPI of a monitor (an HMONITOR on Windows); 96 when it cannot be told. */
BW_EMBEDDING_EXPORT uint32_t TovanaGetDpiForMonitor(void* monitor);
/* After the host has reopened the standard streams on a new console. */
BW_EMBEDDING_EXPORT void TovanaResyncOutputStreams(void);

/* Each native plug-in library exports one of these; the host hands it the
 * registrar it got from the engine under the plug-in's registrar name. */
BW_NATIVE_PLUGIN_EXPORT void ConnectivityPluginRegisterWithRegistrar(TovanaPluginRegistrar* registrar);
BW_NATIVE_PLUGIN_EXPORT void FileSelectorPluginRegisterWithRegistrar(TovanaPluginRegistrar* registrar);
BW_NATIVE_PLUGIN_EXPORT void ScreenPluginRegisterWithRegistrar(TovanaPluginRegistrar* registrar);
BW_NATIVE_PLUGIN_EXPORT void UrlLauncherPluginRegisterWithRegistrar(TovanaPluginRegistrar* registrar);
BW_NATIVE_PLUGIN_EXPORT void WebViewPluginRegisterWithRegistrar(TovanaPluginRegistrar* registrar);
BW_NATIVE_PLUGIN_EXPORT void WindowManagerPluginRegisterWithRegistrar(TovanaPluginRegistrar* registrar);

#ifdef __cplusplus
}
#endif

#endif
