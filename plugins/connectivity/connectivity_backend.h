#pragma once

#include <cstddef>

// The connectivity answer lives in a module of its own (connectivity_backend),
// loaded at the first question: Qt Network and what it pulls in are a large
// part of what a start would otherwise load and relocate before the first
// frame. Plain C calls, so nothing but bytes crosses the boundary.
extern "C" {

// Receives one kind of connection (UTF-8); data is valid only during the call.
using BwConnectivitySink = void (*)(void* context, const char* data, std::size_t size);

// Hands each kind of the active connections to sink, or "none".
using BwConnectivityKinds = void (*)(BwConnectivitySink sink, void* context);
}

inline constexpr const char* bwConnectivityKindsName = "bw_connectivity_kinds";
