// A native plug-in stand-in: registering only records that it happened, with
// the registrar it was handed.
#include <string>

#include "engine/embedding_api.h"
#include "standin_record.h"

extern "C" BW_NATIVE_PLUGIN_EXPORT void BW_STANDIN_PLUGIN_FUNCTION(TovanaPluginRegistrar* registrar)
{
    const std::string line = std::string("plugin ") + BW_STANDIN_PLUGIN_NAME
        + " registrar=" + (registrar != nullptr ? TovanaStandinRegistrarName(registrar) : "none");
    TovanaStandinRecord(line.c_str());
}
