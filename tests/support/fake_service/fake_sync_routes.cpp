// Incremental and full synchronisation and the feed of physical deletions.
// The service decides: it keeps the latest state of every entity, judges
// conflicts by the items' update times, and hands out its own tokens.
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "platform/json/json_text_writer.h"
#include "tests/support/fake_service/fake_routes.h"
#include "tests/support/fake_service/fake_sync_store.h"

namespace bw::test {

namespace {

// The position in this list is the type's rank when downloads are sorted, so reordering it changes
// the order in which devices receive entities.
const std::vector<std::string> typeOrder = {"FOLDER", "PLAN", "TASK", "CARD", "REVIEW_LOG", "SCHEDULER_CONFIG"};

// "FOLDER" gives 0 and "CARD" gives 3; a type that is not listed gives 6 and so sorts after all
// the others.
int typeRank(const std::string& type)
{
    const auto it = std::find(typeOrder.begin(), typeOrder.end(), type);
    return static_cast<int>(it - typeOrder.begin());
}

// User "u1" at seq 7 gets "tok-u1-7", which seqOf takes apart again; the two must keep the same
// format.
std::string tokenOf(const std::string& userId, std::int64_t seq)
{
    return "tok-" + userId + "-" + std::to_string(seq);
}

// The seq of a token, or -1 when it is not one of this account's.
std::int64_t seqOf(const std::string& userId, const std::string& token)
{
    // The closing dash keeps accounts apart: "tok-u12-5" does not start with "tok-u1-".
    const std::string prefix = "tok-" + userId + "-";
    if (token.rfind(prefix, 0) != 0)
        return -1;
    try {
        std::size_t used = 0;
        const std::string rest = token.substr(prefix.size());
        const long long seq = std::stoll(rest, &used);
        // The whole remainder must be a number: for "7x" stoll reads one character of two, so the
        // token is rejected. An empty or too large number throws and ends as -1 as well.
        return used == rest.size() ? seq : -1;
    } catch (...) {
        return -1;
    }
}

// Key by key: a download lists every entity, and a list of pairs copies each
// value once more. One writer serves a whole download.
Json itemOf(const FakeSyncEntity& e, platform::JsonTextWriter& writer)
{
    Json item = Json::object();
    item["entityType"] = e.type;
    item["entityId"] = e.id;
    item["version"] = e.seq;
    item["updateTime"] = e.updateTime;
    item["operation"] = e.deleted ? "DELETE" : "UPDATE";
    // The data travels as JSON text inside a string, the same form in which incremental reads
    // uploads. A deleted entity carries its data too.
    item["data"] = writer.dump(e.data);
    return item;
}

// Entities in the order devices must apply them: folders by level, then the types in order.
std::vector<const FakeSyncEntity*> ordered(const FakeSyncAccount& account, std::int64_t afterSeq)
{
    struct Keyed
    {
        int rank;
        std::int64_t level;
        const FakeSyncEntity* entity;
    };
    std::vector<Keyed> keyed;
    for (const auto& [key, e] : account.entities) {
        // afterSeq itself is left out: a device holding token 7 has already seen seq 7 and gets 8
        // onwards.
        if (e.seq <= afterSeq)
            continue;
        std::int64_t level = 0;
        if (e.type == "FOLDER") {
            const auto it = e.data.find("level");
            // A folder whose level is missing or not an integer counts as level 0, together with
            // the top ones.
            level = it != e.data.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
        }
        keyed.push_back({typeRank(e.type), level, &e});
    }
    // Rank decides first and level second. Types other than folders all have level 0, so the
    // stable sort leaves them in the order account.entities gives.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.level < b.level;
    });
    // The pointers lead into the account, so the list must be used up before its entities change;
    // both callers build the reply from it straight away under the state lock.
    std::vector<const FakeSyncEntity*> out;
    out.reserve(keyed.size());
    for (const Keyed& k : keyed)
        out.push_back(k.entity);
    return out;
}

// The lists start out empty but present, so a reply with nothing to report still has the same
// shape.
Json payload(bool success, const std::string& token, std::int64_t now)
{
    return Json{{"code", 200},
                {"success", success},
                {"message", ""},
                {"syncToken", token},
                {"syncTime", now},
                {"items", Json::array()},
                {"conflicts", Json::array()},
                {"results", Json::array()},
                {"needFullSync", false},
                {"hasConflict", false},
                {"progress", 100}};
}

// Gives null and fills refusal when the query names no user or another one. Otherwise the result
// points into the session, and refusal is left alone.
const std::string* userOf(const FakeRequest& request, FakeReply& refusal)
{
    const std::optional<std::string> userId = request.queryValue("userId");
    // The account comes from the bearer; a foreign userId is refused.
    if (!userId || *userId != request.session->userId) {
        refusal = httpError(403, "无权访问该用户的数据");
        return nullptr;
    }
    return &request.session->userId;
}

// Takes the device's changes first, then sends back what changed since its token, and finally
// hands out a new token. The token is checked before anything is written, so a refused exchange
// leaves the account's entities unchanged.
FakeReply incremental(FakeServiceState& state, const FakeRequest& request)
{
    FakeReply refusal;
    const std::string* userId = userOf(request, refusal);
    if (!userId)
        return refusal;
    if (!request.body.is_object() || !request.body.contains("items") || !request.body["items"].is_array())
        return envelopeError(400, "请求格式错误");
    FakeSyncStore& store = state.part<FakeSyncStore>();
    FakeSyncAccount& account = store.account(*userId);
    const std::int64_t now = state.nowMs();

    // Stays 0 when the request has no token string, so the download then covers every entity with
    // a seq above 0.
    std::int64_t tokenSeq = 0;
    const Json& token = request.body.value("syncToken", Json());
    if (token.is_string()) {
        tokenSeq = seqOf(*userId, token.get<std::string>());
        // Refuses a token that is foreign or malformed, ahead of the account, or older than the
        // oldest one still accepted. With account.seq 12 and oldestValidSeq 5, tokens 5 to 12
        // pass.
        if (tokenSeq < 0 || tokenSeq > account.seq || tokenSeq < account.oldestValidSeq) {
            Json p = payload(false, tokenOf(*userId, account.seq), now);
            p["needFullSync"] = true;
            p["message"] = "令牌失效";
            // A refused device gets no token to go on with; it has to fetch the full set, whose
            // reply carries one.
            p.erase("syncToken");
            // The client reads the envelope's message over the payload's.
            return envelopeOk(std::move(p), "令牌失效");
        }
    }

    Json p = payload(true, "", now);
    std::unordered_set<std::string> uploaded;
    for (const Json& item : request.body["items"]) {
        if (!item.is_object())
            continue;
        const std::string type = item.value("entityType", "");
        const std::string id = item.value("entityId", "");
        const std::string op = item.value("operation", "");
        const std::int64_t updateTime = item.value("updateTime", std::int64_t{0});
        Json data;
        if (item.contains("data") && item["data"].is_string()) {
            data = readJson(item["data"].get_ref<const std::string&>());
            // Missing data, text that does not parse and JSON that is not an object are all handed
            // on as null.
            if (!data.is_object())
                data = Json();
        }
        // Noted so that the download below does not send the device its own changes back.
        uploaded.insert(type + "/" + id);
        // Reported as a success even if the item turns out to conflict; the outcome of a conflict
        // is told in "conflicts" only.
        p["results"].push_back(Json{{"entityId", id}, {"success", true}, {"errorMessage", nullptr}});
        const FakeSyncEntity* held = account.find(type, id);
        // Both remote values are copied before the write, because the write may change the entity
        // that held points to, and a conflict has to report what was there before.
        const Json remoteData = held ? held->data : Json();
        const std::int64_t remoteTime = held ? held->updateTime : 0;
        // Only an entity the service holds can conflict, and only a conflict
        // needs the uploaded data again: a new one's is handed over.
        const FakeWriteVerdict verdict = account.write({.type = type,
                                                        .id = id,
                                                        .data = held ? Json(data) : Json(std::move(data)),
                                                        .deletion = op == "DELETE",
                                                        .updateTime = updateTime,
                                                        .seenSeq = tokenSeq,
                                                        .writer = request.session->id});
        // Both sides go into the reply, so the device can settle the conflict without another
        // request; useLocal tells it whether its own version was kept.
        if (verdict.conflict) {
            ++account.conflictCount;
            p["conflicts"].push_back(Json{{"type", type},
                                          {"id", id},
                                          {"localUpdateTime", updateTime},
                                          {"remoteUpdateTime", remoteTime},
                                          {"localData", data},
                                          {"remoteData", remoteData},
                                          {"useLocal", !verdict.remoteWins}});
            p["hasConflict"] = true;
        }
    }

    platform::JsonTextWriter writer;
    // Runs after all the writes. With token seq 7 and entities at 8, 9 and 10, where 10 was just
    // uploaded by this device, only 8 and 9 are sent.
    for (const FakeSyncEntity* e : ordered(account, tokenSeq))
        if (!uploaded.contains(e->type + "/" + e->id))
            p["items"].push_back(itemOf(*e, writer));
    // A switch in the store for replies that leave the list of results empty, although the uploads
    // were applied.
    if (store.omitResults)
        p["results"] = Json::array();
    // Taken after the writes, so the new token covers both the uploads and the items in this
    // reply, and the next exchange starts behind them.
    p["syncToken"] = tokenOf(*userId, account.seq);
    account.seenBySession[request.session->id] = account.seq;
    return envelopeOk(std::move(p));
}

// Sends the whole account and ignores the request body. If oldestValidSeq were 13 with the account
// at 12, it drops to 12 so that the token given here passes the check in incremental; a value of 5
// stays 5.
FakeReply all(FakeServiceState& state, const FakeRequest& request)
{
    FakeReply refusal;
    const std::string* userId = userOf(request, refusal);
    if (!userId)
        return refusal;
    FakeSyncAccount& account = state.part<FakeSyncStore>().account(*userId);
    // The snapshot's token must work even after a refusal of every token;
    // the other devices' tokens stay as good as they were.
    account.oldestValidSeq = std::min(account.oldestValidSeq, account.seq);
    account.seenBySession[request.session->id] = account.seq;
    Json p = payload(true, tokenOf(*userId, account.seq), state.nowMs());
    platform::JsonTextWriter writer;
    // Starting from -1 lets seq 0 through as well. Deleted entities are included, marked "DELETE".
    for (const FakeSyncEntity* e : ordered(account, -1))
        p["items"].push_back(itemOf(*e, writer));
    return envelopeOk(std::move(p));
}

FakeReply hardDeletes(FakeServiceState& state, const FakeRequest& request)
{
    FakeReply refusal;
    const std::string* userId = userOf(request, refusal);
    if (!userId)
        return refusal;
    std::int64_t after = 0;
    try {
        // Without the parameter the time is 0, which asks for the feed from its start. Text that
        // is not a number, or is too large for one, throws and gives 400.
        after = std::stoll(request.queryValue("lastHardDeleteTime").value_or("0"));
    } catch (...) {
        return envelopeError(400, "参数错误");
    }
    // Only deletions strictly later than the given time are listed, so a device that passes the
    // last time it saw does not get that entry again.
    Json out = Json::array();
    for (const FakeHardDelete& r : state.part<FakeSyncStore>().account(*userId).feed)
        if (r.hardDeleteTime > after)
            out.push_back(
                Json{{"entityType", r.entityType}, {"entityId", r.entityId}, {"hardDeleteTime", r.hardDeleteTime}});
    return envelopeOk(std::move(out));
}

} // namespace

// All three need FakeAuth::bearer: userOf reads request.session without a null check, and only
// bearer routes have it set.
void registerSyncRoutes(FakeRouter& router)
{
    router.add("POST", "/api/sync/incremental", FakeAuth::bearer, incremental);
    router.add("POST", "/api/sync/all", FakeAuth::bearer, all);
    router.add("GET", "/api/sync/hard-deletes", FakeAuth::bearer, hardDeletes);
}

} // namespace bw::test
