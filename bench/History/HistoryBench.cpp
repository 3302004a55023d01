// The history manager beside plain standard containers: taking over a
// manager of 100,000 keys, 10,000 relations and 10,000 pairs and then
// removing every key (journaled, in one transaction) against the same
// bookkeeping in std::map and std::set; and writing and reading that
// manager through memory against the same number of Int values written as
// one flat array through the same packet layer.

#include <benchmark/benchmark.h>

#include <chrono>
#include <list>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "History/HistoryTestSupport.h"

using namespace history_test;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Keys are drawn from 0 to kKeys - 1, and kPairs counts draws, so repeated pairs leave slightly
// fewer in the file.
const int kKeys = 100000, kRelations = 10000, kPairs = 10000, kKeysPerRelation = 10;

// Builds the plain description that both benchmarks start from. The fixed seed makes it the same
// in each run, and the ordered maps put participants and children in ascending key order.
PlainFile bigFile() {
    std::mt19937 random(60);
    PlainFile f;
    std::map<int, std::vector<int>> users;
    for (int r = 0; r < kRelations; ++r) {
        PlainRelation relation;
        relation.name = r % 2 ? "even" : "odd";
        for (int k = 0; k < kKeysPerRelation; ++k)
            relation.keys.push_back(static_cast<int>(random() % kKeys));
        for (int key : relation.keys) {
            // Relations are visited in ascending order, so looking at the last entry is enough to
            // drop repeats. If relation 7 names keys 5, 9 and 5, users[5] receives 7 once.
            std::vector<int>& u = users[key];
            if (u.empty() || u.back() != r) u.push_back(r);
        }
        f.relations.push_back(relation);
    }
    for (const auto& [key, relations] : users) {
        PlainParticipant p;
        p.key = key;
        for (int r : relations) p.relations.push_back(rel(r));
        f.participants.push_back(p);
    }
    std::map<int, std::vector<int>> children;
    for (int i = 0; i < kPairs; ++i) {
        const int parent = static_cast<int>(random() % kKeys), child = static_cast<int>(random() % kKeys);
        std::vector<int>& list = children[parent];
        // A pair drawn twice is kept once. Parent and child may be the same key, which removeKey
        // below has to cope with.
        if (std::find(list.begin(), list.end(), child) == list.end()) list.push_back(child);
    }
    f.children.assign(children.begin(), children.end());
    // Keys 0 to kKeys - 1 count as allocated, including those that no relation or pair mentions.
    f.nextKey = kKeys;
    return f;
}

// The Int values the manager's packets carry.
int intCount(const PlainFile& f) {
    // A relation with 10 keys adds 1 here and 12 below, 13 Ints in all; a participant in 3
    // relations adds 6. The total sizes the flat array, so both sides carry equally many values.
    int n = 1 + static_cast<int>(f.relations.size()) + 1 + 1 + 2 + static_cast<int>(f.freeKeys.size());
    for (const PlainRelation& r : f.relations) n += 2 + static_cast<int>(r.keys.size());
    for (const PlainParticipant& p : f.participants) n += 3 + static_cast<int>(p.relations.size());
    for (const auto& entry : f.children) n += 2 + static_cast<int>(entry.second.size());
    return n;
}

// The same bookkeeping in standard containers.
struct PlainRel {
    // Told apart by address, not by content: the model's sets hold pointers to these.
    std::vector<int> keys;
};

// Relations are borrowed, so the caller keeps them alive and in place. Each parent-child pair is
// stored twice, once in children and once in parents, and the two must change together. A key is
// live when it is at least 0, below nextKey and not in freeKeys.
struct ReferenceModel {
    std::set<PlainRel*> relations;
    std::map<int, std::set<PlainRel*>> participants;
    std::map<int, std::list<int>> children, parents;
    int nextKey = 0;
    std::set<int> freeKeys;

    // Stores one direction only; callers call it again with the arguments swapped for the other
    // map. The search is linear, and order of insertion is kept.
    static void addPair(std::map<int, std::list<int>>& lists, int a, int b) {
        std::list<int>& l = lists[a];
        if (std::find(l.begin(), l.end(), b) == l.end()) l.push_back(b);
    }
    // Drops a list once it is empty, so neither map keeps keys without partners. An unknown key is
    // ignored.
    static void removeFrom(std::map<int, std::list<int>>& lists, int key, int value) {
        auto at = lists.find(key);
        if (at == lists.end()) return;
        at->second.remove(value);
        if (at->second.empty()) lists.erase(at);
    }
    // Takes the largest free key before extending the range: with nextKey 5 and free keys 1 and 3
    // it returns 3, then 1, then 5.
    int allocate() {
        if (freeKeys.empty()) return nextKey++;
        const int k = *freeKeys.rbegin();
        freeKeys.erase(k);
        return k;
    }
    // Gives each live key of other a new key here, then carries over pairs and relations under the
    // new keys. It rewrites the key lists of other's relations in place, so these must be restored
    // before other can be used again.
    void associateKeys(ReferenceModel& other, std::map<int, int>& keyMap) {
        keyMap.clear();
        // Ascending order matters for the numbering: into an empty model, live keys 0, 2 and 3
        // become 0, 1 and 2, and a range without gaps maps to itself.
        for (int k = 0; k < other.nextKey; ++k)
            if (!other.freeKeys.count(k)) keyMap[k] = allocate();
        for (const auto& [p, list] : other.children)
            for (int c : list) {
                // Keys in pairs and relations must be live in other, because operator[] would
                // quietly add a missing one mapped to 0.
                addPair(children, keyMap[p], keyMap[c]);
                addPair(parents, keyMap[c], keyMap[p]);
            }
        for (PlainRel* r : other.relations) {
            // By reference, so the relation itself takes the new key. A key listed twice still
            // leads to one entry in its participant set.
            for (int& k : r->keys) {
                k = keyMap[k];
                participants[k].insert(r);
            }
            relations.insert(r);
        }
    }
    // Unhooks the relation from its keys without deleting it. A participant's set may stay behind
    // empty.
    void removeRelation(PlainRel* r) {
        for (int k : r->keys) {
            auto p = participants.find(k);
            if (p != participants.end()) p->second.erase(r);
        }
        relations.erase(r);
    }
    // Also removes the relations the key takes part in, for their other keys too. Returns false
    // for a key that was never given out or is already free.
    bool removeKey(int key) {
        if (key < 0 || key >= nextKey || freeKeys.count(key)) return false;
        auto p = participants.find(key);
        if (p != participants.end()) {
            // A copy, because removeRelation erases from the very set being walked.
            const std::vector<PlainRel*> copy(p->second.begin(), p->second.end());
            for (PlainRel* r : copy) removeRelation(r);
        }
        participants.erase(key);
        if (auto c = children.find(key); c != children.end()) {
            const std::list<int> kids = c->second;
            for (int k : kids) removeFrom(parents, k, key);
            children.erase(key);
        }
        // Looked up only now because the step above may have erased it: for the pair (4, 4),
        // removing 4 from the parents lists already empties and drops parents[4].
        if (auto q = parents.find(key); q != parents.end()) {
            const std::list<int> elders = q->second;
            for (int k : elders) removeFrom(children, k, key);
            parents.erase(key);
        }
        // Removing the top key lowers the counter by one step only. With nextKey 5 and 3 free,
        // removing 4 leaves nextKey at 4 and 3 still in freeKeys.
        if (key + 1 == nextKey)
            nextKey = key;
        else
            freeKeys.insert(key);
        return true;
    }
};

void BM_AssociateKeysThenRemoveEveryKey(benchmark::State& state) {
    Services s;
    const PlainFile file = bigFile();
    PlainWriter writer(file);
    Reader reader(s.base.bus);
    // The manager under test is made by writing the plain file and reading it back, once and
    // untimed. The reader has to be on the bus before this call to receive it.
    if (!read(write(writer, Form::Typed, false), Form::Typed, s.txn, false)) {
        state.SkipWithError("the manager could not be read");
        return;
    }
    reader.client.disconnectAll();
    akHST::Manager* other = reader.manager();

    // Sized at once and never grown, since peerOther keeps pointers to its elements.
    std::vector<PlainRel> plainRelations(file.relations.size());
    // Its participants stay empty: associateKeys does not read them from other but builds them in
    // the target.
    ReferenceModel peerOther;
    for (std::size_t i = 0; i < file.relations.size(); ++i) {
        plainRelations[i].keys = file.relations[i].keys;
        peerOther.relations.insert(&plainRelations[i]);
    }
    for (const auto& [p, list] : file.children)
        for (int c : list) {
            ReferenceModel::addPair(peerOther.children, p, c);
            ReferenceModel::addPair(peerOther.parents, c, p);
        }
    peerOther.nextKey = file.nextKey;

    double ours = 0, theirs = 0;
    for (auto _ : state) {
        // Opened before the target exists, so the rollback below covers its creation as well as
        // the work on it.
        s.txn.beginTransaction();
        akHST::Manager* target = akHST::Manager::create();
        vn::map<int, int> keyMap;
        const Clock::time_point t0 = Clock::now();
        target->associateKeys(*other, keyMap);
        for (int k = 0; k < kKeys; ++k) target->removeKey(k);
        const Clock::time_point t1 = Clock::now();
        ReferenceModel peer;
        std::map<int, int> peerMap;
        // The empty containers are made before this reading and destroyed after t3, so only the
        // two operations are timed.
        const Clock::time_point t2 = Clock::now();
        peer.associateKeys(peerOther, peerMap);
        // The peer starts empty and the file has no gaps, so keys keep their numbers and this loop
        // reaches each of them.
        for (int k = 0; k < kKeys; ++k) peer.removeKey(k);
        const Clock::time_point t3 = Clock::now();
        ours += seconds(t0, t1);
        theirs += seconds(t2, t3);
        state.SetIterationTime(seconds(t0, t1));
        state.PauseTiming();
        // Undoing the step puts other's relations back as they were.
        s.txn.rollback();
        // The plain model has no journal, so the key lists that associateKeys rewrote are copied
        // back by hand.
        for (std::size_t i = 0; i < file.relations.size(); ++i)
            plainRelations[i].keys = file.relations[i].keys;
        state.ResumeTiming();
    }
    state.counters["ours_ms"] = 1e3 * ours / double(state.iterations());
    state.counters["std_map_set_ms"] = 1e3 * theirs / double(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
// Only the time passed to SetIterationTime counts here, which is ours; the peer appears in the
// counters alone.
BENCHMARK(BM_AssociateKeysThenRemoveEveryKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Writes n Ints as one array and reads them back.
class FlatInts : public akTXN::Object {
public:
    // Values of i * 7 stay far inside int, as the file needs well under a million of them.
    FlatInts(akTXN::Manager& m, int n) : Object(m), values(static_cast<std::size_t>(n)) {
        for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = i * 7;
    }
    // Starts empty; readPacket sizes and fills it afterwards.
    explicit FlatInts(akPF::ReadInterface& in) : Object(*in.txnManager()) {}
    // The array form, or one value at a time as the history writes them.
    static inline bool sOneByOne = false;
    // Mirrors writePacket: the count first, then the values in the form chosen by sOneByOne. The
    // flag is shared by all instances, so it may change only between complete rounds of writing
    // and reading.
    void readPacket(akPF::ReadInterface& in) {
        const int n = readCount(*in.context);
        values.resize(static_cast<std::size_t>(n));
        if (!sOneByOne) {
            in.context->readIntArray(values.data(), n);
            return;
        }
        for (int& v : values) v = in.context->readInt();
    }
    void writePacket(akPF::WriteInterface& out) const {
        out.context->writeInt(static_cast<int>(values.size()));
        if (!sOneByOne) {
            out.context->writeIntArray(values.data(), static_cast<int>(values.size()));
            return;
        }
        for (int v : values) out.context->writeInt(v);
    }
    // The qualifier is needed: a bare readCount here would name this function and call itself.
    static int readCount(ioReadContext& c) { return akHST::readCount(c); }
    std::vector<int> values;
};

void registerFlat(akPF::RegisterPacketsMsg& message) { message.registry()->add<FlatInts>("bench.flat"); }

class FlatWriter : public akPF::Writer {
public:
    // flat is borrowed and must be set before writing. The registry finds a wrapper for it because
    // registerFlat added the type.
    void writeObjects(akPF::WriteInterface& out) override {
        out.registry()->wrapperFor(*flat)->writeObject(flat, out);
    }
    FlatInts* flat = nullptr;
};

// Connects to the bus on construction, so it must exist before the read starts, and it owns the
// object it receives.
class FlatReader : public akPF::Reader {
public:
    explicit FlatReader(akSupport::Broadcaster& bus) {
        vnRTB::connectMember(bus.getSignal<akPF::RegisterPacketsMsg>(3),
                             new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, FlatReader>(
                                 this, &FlatReader::onRegister),
                             client);
    }
    ~FlatReader() override { delete read; }
    void onRegister(akPF::RegisterPacketsMsg& message) {
        // The message is sent for writing too, when there are no objects to wait for.
        if (message.isWriting()) return;
        vnRTB::connectMember(
            message.registry()->objectsRead,
            new vnRTB::Function2ArgsMember<vn::TypeInfo, void*, FlatReader>(this, &FlatReader::onRead),
            client);
    }
    void onRead(vn::TypeInfo type, void* object) {
        // The object arrives untyped, so the cast is valid only after this check. Other types are
        // left alone, and a second FlatInts replaces and frees the first.
        if (type == vn::TypeInfo::of<FlatInts>()) {
            delete read;
            read = static_cast<FlatInts*>(object);
        }
    }
    FlatInts* read = nullptr;
};

void BM_WriteAndReadThroughMemory(benchmark::State& state) {
    Services s;
    // Connected before the first write, so the type is known whenever the flat array is written or
    // read.
    vnRTB::connectGlobal(s.base.bus.getSignal<akPF::RegisterPacketsMsg>(1),
                         new vnRTB::FunctionArgGlobal<akPF::RegisterPacketsMsg&>(&registerFlat));
    const PlainFile file = bigFile();
    PlainWriter plain(file);
    Reader source(s.base.bus);
    if (!read(write(plain, Form::Binary, false), Form::Binary, s.txn, false)) {
        state.SkipWithError("the manager could not be read");
        return;
    }
    // Otherwise this reader would go on listening during the reads in the loop below.
    source.client.disconnectAll();
    Attribute attribute(s.txn, source.manager());
    AttributeWriter writer;
    writer.attributes = {&attribute};
    FlatInts flat(s.txn, intCount(file));
    FlatWriter flatWriter;
    flatWriter.flat = &flat;

    double ours = 0, theirs = 0, oneByOne = 0, writing = 0, reading = 0;
    std::size_t bytes = 0, flatBytes = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        {
            // The inner scope destroys the bytes and the reader before t1. Their cleanup thus
            // counts in ours but not in reading, so write_ms and read_ms add up to slightly less
            // than ours_ms.
            const Bytes out = write(writer, Form::Binary, false);
            const Clock::time_point tw = Clock::now();
            writing += seconds(t0, tw);
            Reader reader(s.base.bus);
            if (!read(out, Form::Binary, s.txn, false)) state.SkipWithError("read failed");
            reading += seconds(tw, Clock::now());
            bytes = out.size();
        }
        const Clock::time_point t1 = Clock::now();
        {
            const Bytes out = write(flatWriter, Form::Binary, false);
            FlatReader reader(s.base.bus);
            if (!read(out, Form::Binary, s.txn, false) || !reader.read)
                state.SkipWithError("flat read failed");
            flatBytes = out.size();
        }
        const Clock::time_point t2 = Clock::now();
        // Set for both the write and the read of this third pass, and cleared after it so that the
        // next round's flat pass uses the array form again.
        FlatInts::sOneByOne = true;
        {
            const Bytes out = write(flatWriter, Form::Binary, false);
            FlatReader reader(s.base.bus);
            if (!read(out, Form::Binary, s.txn, false) || !reader.read)
                state.SkipWithError("flat read failed");
        }
        FlatInts::sOneByOne = false;
        const Clock::time_point t3 = Clock::now();
        ours += seconds(t0, t1);
        theirs += seconds(t1, t2);
        oneByOne += seconds(t2, t3);
        state.SetIterationTime(seconds(t0, t1));
    }
    state.counters["ours_ms"] = 1e3 * ours / double(state.iterations());
    state.counters["flat_ints_ms"] = 1e3 * theirs / double(state.iterations());
    state.counters["flat_one_by_one_ms"] = 1e3 * oneByOne / double(state.iterations());
    // Compares with the array form; the one-by-one time has its own counter and does not enter
    // here.
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["write_ms"] = 1e3 * writing / double(state.iterations());
    state.counters["read_ms"] = 1e3 * reading / double(state.iterations());
    state.counters["ints"] = intCount(file);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["flat_bytes"] = static_cast<double>(flatBytes);
}
BENCHMARK(BM_WriteAndReadThroughMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
