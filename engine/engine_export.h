/*
 * Exports marked symbols while the engine library itself builds, imports them elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(BW_ENGINE_LIBRARY)
#define BW_ENGINE_EXPORT Q_DECL_EXPORT
#else
#define BW_ENGINE_EXPORT Q_DECL_IMPORT
#endif
