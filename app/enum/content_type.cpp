/*
 * Reads the kind of a folders row from a JSON field and names it for diagnostics.
 */
#include "app/enum/content_type.h"

#include <nlohmann/json.hpp>

namespace bw {

using namespace Qt::StringLiterals;

ContentType readContentType(const platform::Field& f)
{
    if (!f.isPresent())
        return ContentType::folder;
    const platform::Json& v = *f.value;
    // The match is exact: "Note" or the text "1" reads as folder.
    if (v.is_string())
        return v.get_ref<const std::string&>() == "note" ? ContentType::note : ContentType::folder;
    if (v.is_number() && v.get<double>() == 1.0)
        return ContentType::note;
    return ContentType::folder;
}

QString toString(ContentType type)
{
    return type == ContentType::note ? u"ContentType.note"_s : u"ContentType.folder"_s;
}

} // namespace bw
