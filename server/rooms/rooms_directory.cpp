#include "rooms/rooms_directory.h"

#include <hiredis/hiredis.h>

#include <random>
#include <set>
#include <stdexcept>

namespace lumbrik::server::rooms {

namespace {

// A random join (mode "random") or a named create (mode "create") as one step.
// KEYS[1] the version's list. ARGV: 1 mode, 2 filter (JSON object), 3 filterValue (JSON, "" none),
// 4 maxPlayers (0 any), 5 the name to create ("" none), 6 the created room's entry, 7 node key
// prefix, 8 claims key prefix, 9 now (ms), 10 claim lifetime (ms), 11 claim id.
// The first matching room in creation order whose players and live claims leave a seat gets one
// more claim; without one, the room to create is written under this node unless a live node holds
// the name. Answers {"join", room, node, url}, {"create", room}, {"none"} or {"exists"}.
// FIXME: a random join reads the version's whole list; past some thousands of rooms per version a
// sorted index of open rooms would keep it short.
constexpr const char* kLookupScript = R"lua(
local function same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) ~= 'table' then return a == b end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k, _ in pairs(b) do if a[k] == nil then return false end end
  return true
end
local now = tonumber(ARGV[9])
local alive = {}
local function live(node)
  if alive[node] == nil then alive[node] = redis.call('EXISTS', ARGV[7] .. node) == 1 end
  return alive[node]
end
local function claimed(name)
  local key = ARGV[8] .. name
  redis.call('ZREMRANGEBYSCORE', key, '-inf', now)
  return redis.call('ZCARD', key)
end
local function claim(name)
  local key = ARGV[8] .. name
  redis.call('ZADD', key, now + tonumber(ARGV[10]), ARGV[11])
  redis.call('PEXPIRE', key, tonumber(ARGV[10]))
end
if ARGV[1] == 'random' then
  local filter = cjson.decode(ARGV[2])
  local value = nil
  if ARGV[3] ~= '' then value = cjson.decode(ARGV[3]) end
  local wanted = tonumber(ARGV[4])
  local entries = redis.call('HGETALL', KEYS[1])
  local best, bestOrder, bestEntry = nil, nil, nil
  for i = 1, #entries, 2 do
    local decoded, e = pcall(cjson.decode, entries[i + 1])
    if decoded and type(e) == 'table' and type(e.properties) == 'table' and
       type(e.players) == 'number' and type(e.maxPlayers) == 'number' and type(e.order) == 'number' and
       type(e.node) == 'string' and type(e.url) == 'string' and e.visible == true and e.open == true and (wanted == 0 or e.maxPlayers == wanted) and
       (bestOrder == nil or e.order < bestOrder) and live(e.node) then
      local props = e.properties
      local ok = true
      for k, v in pairs(filter) do
        if props[k] == nil or not same(props[k], v) then ok = false break end
      end
      if ok and value ~= nil then
        ok = false
        for _, v in pairs(props) do
          if same(v, value) then ok = true break end
        end
      end
      if ok and e.players + claimed(entries[i]) < e.maxPlayers then
        best, bestOrder, bestEntry = entries[i], e.order, e
      end
    end
  end
  if best then
    claim(best)
    return {'join', best, bestEntry.node, bestEntry.url}
  end
  if ARGV[5] == '' then return {'none'} end
end
local name = ARGV[5]
local old = redis.call('HGET', KEYS[1], name)
if old then
  local decoded, e = pcall(cjson.decode, old)
  if decoded and type(e) == 'table' and type(e.node) == 'string' and live(e.node) then return {'exists'} end
end
redis.call('HSET', KEYS[1], name, ARGV[6])
redis.call('DEL', ARGV[8] .. name)
claim(name)
return {'create', name}
)lua";

std::string lengthPrefixed(const std::string& text) {
    return std::to_string(text.size()) + ":" + text;
}

std::string randomClaimId() {
    std::random_device device;
    return std::to_string(device()) + std::to_string(device());
}

} // namespace

RoomsDirectory::RoomsDirectory(std::shared_ptr<RedisClient> redis, std::string prefix, std::string nodeId,
                               std::string nodeUrl)
    : m_redis(std::move(redis)), m_prefix(std::move(prefix) + "rooms:"), m_nodeId(std::move(nodeId)),
      m_nodeUrl(std::move(nodeUrl)) {}

std::string RoomsDirectory::listKey(const std::string& version) const {
    return m_prefix + "list:" + lengthPrefixed(version);
}

std::string RoomsDirectory::claimsPrefix(const std::string& version) const {
    return m_prefix + "claims:" + lengthPrefixed(version) + ":";
}

std::string RoomsDirectory::entryOf(const PublishedRoom& room) const {
    Json entry = {{"node", m_nodeId},
                  {"url", m_nodeUrl},
                  {"open", room.open},
                  {"visible", room.visible},
                  {"players", room.players},
                  {"maxPlayers", room.maxPlayers},
                  {"properties", room.properties},
                  {"order", room.createdAt}};
    return compactJson(entry);
}

void RoomsDirectory::heartbeat(std::chrono::milliseconds ttl) {
    m_redis->command({"SET", m_prefix + "node:" + m_nodeId, m_nodeUrl, "PX", std::to_string(ttl.count())});
}

void RoomsDirectory::publish(const std::vector<PublishedRoom>& changes) {
    if (changes.empty())
        return;
    std::vector<std::vector<std::string>> commands;
    for (const auto& room : changes) {
        if (room.gone) {
            commands.push_back({"HDEL", listKey(room.version), room.name});
            commands.push_back({"DEL", claimsPrefix(room.version) + room.name});
            continue;
        }
        // The entry and the claims it used up change together, so a random join on another node
        // never counts a player twice or not at all.
        if (room.joins > 0)
            commands.push_back({"MULTI"});
        commands.push_back({"HSET", listKey(room.version), room.name, entryOf(room)});
        if (room.joins > 0) {
            commands.push_back(
                {"ZPOPMIN", claimsPrefix(room.version) + room.name, std::to_string(room.joins)});
            commands.push_back({"EXEC"});
        }
    }
    m_redis->pipeline(commands);
}

void RoomsDirectory::resync(const std::vector<std::string>& versions,
                            const std::function<Holdings()>& holdings) {
    const std::vector<std::string> order(versions.begin(), versions.end());
    std::vector<std::vector<std::string>> reads;
    reads.reserve(order.size());
    for (const auto& version : order)
        reads.push_back({"HGETALL", listKey(version)});
    const auto replies = m_redis->pipeline(reads);
    const Holdings now = holdings();
    std::set<std::pair<std::string, std::string>> held;
    for (const auto& room : now.rooms)
        held.emplace(room.version, room.name);
    const std::set<std::string> creating(now.creating.begin(), now.creating.end());
    std::map<std::pair<std::string, std::string>, int> joins;
    for (const auto& change : now.changes)
        joins[{change.version, change.name}] += change.joins;
    std::vector<std::vector<std::string>> writes;
    for (std::size_t v = 0; v < order.size(); ++v) {
        const redisReply& list = *replies[v];
        for (std::size_t i = 0; i + 1 < list.elements; i += 2) {
            const std::string name = replyText(*list.element[i]);
            const Json entry = Json::parse(replyText(*list.element[i + 1]), nullptr, false);
            const auto node = entry.is_object() ? entry.find("node") : entry.end();
            if (node != entry.end() && *node == m_nodeId && !held.contains({order[v], name}) &&
                !creating.contains(name))
                writes.push_back({"HDEL", listKey(order[v]), name});
        }
    }
    for (const auto& room : now.rooms) {
        // As in publish(): the claimed seats its joins used up go with the entry that counts them.
        const auto used = joins.find({room.version, room.name});
        const int n = used == joins.end() ? 0 : used->second;
        if (n > 0)
            writes.push_back({"MULTI"});
        writes.push_back({"HSET", listKey(room.version), room.name, entryOf(room)});
        if (n > 0) {
            writes.push_back({"ZPOPMIN", claimsPrefix(room.version) + room.name, std::to_string(n)});
            writes.push_back({"EXEC"});
        }
    }
    for (const auto& change : now.changes) {
        if (change.gone)
            writes.push_back({"DEL", claimsPrefix(change.version) + change.name});
    }
    if (!writes.empty())
        m_redis->pipeline(writes);
}

std::map<std::string, std::vector<RemoteRoom>>
RoomsDirectory::read(const std::vector<std::string>& versions) {
    std::map<std::string, std::vector<RemoteRoom>> out;
    if (versions.empty())
        return out;
    std::vector<std::vector<std::string>> reads;
    reads.reserve(versions.size());
    for (const auto& version : versions)
        reads.push_back({"HGETALL", listKey(version)});
    const auto replies = m_redis->pipeline(reads);
    struct Seen {
        std::string version, name, node;
        RemoteRoom room;
    };
    std::vector<Seen> seen;
    std::set<std::string> nodes;
    for (std::size_t v = 0; v < versions.size(); ++v) {
        out[versions[v]];
        const redisReply& list = *replies[v];
        for (std::size_t i = 0; i + 1 < list.elements; i += 2) {
            Seen s;
            s.version = versions[v];
            s.name = replyText(*list.element[i]);
            const Json entry = Json::parse(replyText(*list.element[i + 1]), nullptr, false);
            if (!entry.is_object())
                continue;
            try {
                s.node = entry.value("node", "");
                s.room.name = s.name;
                s.room.url = entry.value("url", "");
                s.room.open = entry.value("open", false);
                s.room.visible = entry.value("visible", false);
                s.room.players = entry.value("players", 0);
                s.room.maxPlayers = entry.value("maxPlayers", 0);
                s.room.order = entry.value("order", std::int64_t{0});
                if (const auto props = entry.find("properties"); props != entry.end() && props->is_object())
                    s.room.properties = *props;
            } catch (const Json::exception&) {
                continue; // an entry no node of this version wrote: left out
            }
            if (s.node == m_nodeId || s.node.empty())
                continue;
            nodes.insert(s.node);
            seen.push_back(std::move(s));
        }
    }
    if (nodes.empty())
        return out;
    std::vector<std::vector<std::string>> checks;
    const std::vector<std::string> nodeList(nodes.begin(), nodes.end());
    checks.reserve(nodeList.size());
    for (const auto& node : nodeList)
        checks.push_back({"EXISTS", m_prefix + "node:" + node});
    const auto alive = m_redis->pipeline(checks);
    std::set<std::string> live;
    for (std::size_t i = 0; i < nodeList.size(); ++i) {
        if (replyInteger(*alive[i]) == 1)
            live.insert(nodeList[i]);
    }
    std::vector<std::vector<std::string>> cleanup;
    for (auto& s : seen) {
        if (live.contains(s.node)) {
            out[s.version].push_back(std::move(s.room));
        } else {
            // Its node died: the room is gone with it.
            cleanup.push_back({"HDEL", listKey(s.version), s.name});
            cleanup.push_back({"DEL", claimsPrefix(s.version) + s.name});
        }
    }
    if (!cleanup.empty())
        m_redis->pipeline(cleanup);
    return out;
}

DirectoryAnswer RoomsDirectory::lookup(const DirectoryRequest& request, std::int64_t now) {
    std::string mode = "create", filter = "{}", value, wanted = "0";
    if (const auto* random = std::get_if<request::JoinRandomRoom>(&request.message.body)) {
        mode = "random";
        filter = compactJson(random->filter);
        if (!random->filterValue.is_null())
            value = compactJson(random->filterValue);
        wanted = std::to_string(random->maxPlayers);
    }
    PublishedRoom planned = request.planned;
    planned.version = request.version;
    const auto reply =
        m_redis->command({"EVAL", kLookupScript, "1", listKey(request.version), mode, filter, value, wanted,
                          request.createName, request.createName.empty() ? std::string() : entryOf(planned),
                          m_prefix + "node:", claimsPrefix(request.version), std::to_string(now),
                          std::to_string(kClaimMs), randomClaimId()});
    if (reply->type != REDIS_REPLY_ARRAY || reply->elements == 0)
        throw std::runtime_error("the rooms directory's script answered something unexpected");
    const std::string kind = replyText(*reply->element[0]);
    DirectoryAnswer answer;
    if (kind == "join" && reply->elements == 4) {
        answer.kind = DirectoryAnswer::Kind::Join;
        answer.room = replyText(*reply->element[1]);
        if (replyText(*reply->element[2]) != m_nodeId)
            answer.url = replyText(*reply->element[3]);
    } else if (kind == "create" && reply->elements == 2) {
        answer.kind = DirectoryAnswer::Kind::Create;
        answer.room = replyText(*reply->element[1]);
    } else if (kind == "exists") {
        answer.kind = DirectoryAnswer::Kind::Exists;
    } else if (kind == "none") {
        answer.kind = DirectoryAnswer::Kind::NoMatch;
    } else {
        throw std::runtime_error("the rooms directory's script answered \"" + kind + "\"");
    }
    return answer;
}

void RoomsDirectory::forget(const std::string& version, const std::string& name) {
    m_redis->pipeline({{"HDEL", listKey(version), name}, {"DEL", claimsPrefix(version) + name}});
}

void RoomsDirectory::leave(const std::vector<PublishedRoom>& rooms) {
    std::vector<std::vector<std::string>> commands{{"DEL", m_prefix + "node:" + m_nodeId}};
    for (const auto& room : rooms)
        commands.push_back({"HDEL", listKey(room.version), room.name});
    m_redis->pipeline(commands);
}

} // namespace lumbrik::server::rooms
