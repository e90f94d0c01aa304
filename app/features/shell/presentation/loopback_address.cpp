#include "app/features/shell/presentation/loopback_address.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <QList>

namespace bw {

namespace {

using Ipv4 = std::array<int, 4>;
using Ipv6 = std::array<quint16, 8>;

// Four decimal parts of 0-255. A leading zero makes it a name: a URL writes
// its addresses without one, and keeps as a name what is not an address.
std::optional<Ipv4> parseIpv4(QStringView text)
{
    Ipv4 parts{};
    int count = 0;
    for (const QStringView part : text.tokenize(u'.')) {
        if (count == 4 || part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == u'0'))
            return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        parts[size_t(count++)] = value;
    }
    if (count != 4)
        return std::nullopt;
    return parts;
}

int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Appends the groups of one side of "::" to groups; the last side may end in
// dotted decimal for the last two groups.
bool readGroups(QStringView side, bool mayEndInIpv4, std::vector<quint16>& groups)
{
    if (side.isEmpty())
        return true;
    const QList<QStringView> texts = side.split(u':');
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QStringView text = texts[i];
        if (mayEndInIpv4 && i == texts.size() - 1 && text.contains(u'.')) {
            const std::optional<Ipv4> v4 = parseIpv4(text);
            if (!v4)
                return false;
            groups.push_back(quint16((*v4)[0] << 8 | (*v4)[1]));
            groups.push_back(quint16((*v4)[2] << 8 | (*v4)[3]));
            continue;
        }
        if (text.isEmpty() || text.size() > 4)
            return false;
        int value = 0;
        for (const QChar c : text) {
            const int digit = hexDigit(c);
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        groups.push_back(quint16(value));
    }
    return true;
}

// Eight groups of up to four hex digits, one "::" standing for a run of zeros.
std::optional<Ipv6> parseIpv6(QStringView text)
{
    const qsizetype gap = text.indexOf(u"::");
    std::vector<quint16> head;
    std::vector<quint16> tail;
    if (gap < 0) {
        if (!readGroups(text, true, head) || head.size() != 8)
            return std::nullopt;
    } else {
        const QStringView after = text.sliced(gap + 2);
        if (after.contains(u"::") || !readGroups(text.first(gap), false, head) || !readGroups(after, true, tail)
            || head.size() + tail.size() > 7)
            return std::nullopt;
    }
    Ipv6 address{};
    std::copy(head.begin(), head.end(), address.begin());
    std::copy(tail.begin(), tail.end(), address.end() - qsizetype(tail.size()));
    return address;
}

} // namespace

bool isLoopbackAddress(const QString& host)
{
    if (!host.contains(u':')) {
        const std::optional<Ipv4> v4 = parseIpv4(host);
        return v4 && (*v4)[0] == 127;
    }
    // The zone after "%" names an interface; it does not change the address.
    const qsizetype zone = host.indexOf(u'%');
    const std::optional<Ipv6> v6 = parseIpv6(QStringView(host).first(zone < 0 ? host.size() : zone));
    if (!v6)
        return false;
    const Ipv6& a = *v6;
    const bool zeroPrefix = a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0 && a[4] == 0;
    if (zeroPrefix && a[5] == 0 && a[6] == 0 && a[7] == 1)
        return true;
    return zeroPrefix && a[5] == 0xffff && (a[6] >> 8) == 127;
}

} // namespace bw
