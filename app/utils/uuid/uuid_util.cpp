#include "app/utils/uuid/uuid_util.h"

#include <QUuid>

namespace bw {

QString UuidUtil::generateUuid()
{
    // createUuid draws from the system's random source: version 4, variant 10.
    return QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace bw
