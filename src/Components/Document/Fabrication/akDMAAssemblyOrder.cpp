/*
 * Puts the parts of a slice set into one assembly sequence. Stacked mode lists them slice by
 * slice; other modes go through Ordering, which repeatedly starts from the entry with the most
 * pending partners, outputs it and then its partners. Pending counts change as parts are output,
 * so the list is sorted again after each start, while mPlaced keeps a part from being output
 * twice. buildAssembly runs this on the pipeline's slices and stores the result in the assembly as
 * one modification.
 */
#include "Document/Fabrication/akDMAAssemblyOrder.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "ExternalLibraries/Corvel/geom/src/slice.h"

namespace akDMA {

using Entry = vn::Reference<akDMD::AssembledPart>;

bool compareByPendingCount(const Entry& a, const Entry& b) {
    return a->getPendingCount() > b->getPendingCount();
}

bool compareBySliceNumber(const Entry& a, const Entry& b) {
    const int na = a->getSlice()->number;
    const int nb = b->getSlice()->number;
    if (na != nb) return na < nb;
    return a->getPendingCount() > b->getPendingCount();
}

namespace {

class Ordering {
public:
    Ordering(const akDMD::FabSlices* slices, AssembledParts& out, std::int32_t mode)
        : mOut(out), mMode(mode) {
        int index = 0;
        for (int i = 0; i < slices->numSlices(); ++i) {
            const boost::shared_ptr<corvel::slice_t> slice = slices->getSlice(i);
            for (const boost::shared_ptr<corvel::part_t>& part : slice->parts) {
                // index runs on across slices, so it is unique in the set and can address mPlaced.
                // The starting count is the number of links, expired ones included.
                Entry entry =
                    akDMD::AssembledPart::create(i, index++, part, slice, int(part->joined_parts.size()));
                mPending.push_back(entry);
                mByPart[part.get()] = entry.get();
            }
        }
        mPlaced.assign(index, false);
    }

    void run() {
        sort(mPending, &compareByPendingCount);
        AssembledParts later;
        // Nothing is taken out of mPending: the loop ends when the highest count is below 1, which
        // it relies on clearPending to bring about. An entry already output as a partner can still
        // start a round; it is not output again, but its remaining partners follow.
        while (!mPending.empty()) {
            const Entry q = mPending[0];
            if (q->getPendingCount() < 1) break;
            if (place(q.get())) mOut.push_back(q);
            later.clear();
            for (akDMD::AssembledPart* partner : unplacedPartners(q.get())) {
                // Interlocked partners are held back for sorting by slice number, and each gives
                // up its link to q. Take A linked to B and C, with B also linked to D and A listed
                // before B: A goes out first, then B and C, B drops from 2 pending to 1, and D
                // follows in a later round.
                if (mMode == akDMD::FabSliceParams::Interlocked) {
                    later.push_back(Entry(partner));
                    partner->decrementPending();
                } else {
                    mOut.push_back(Entry(partner));
                    // Outside interlocked mode partners go out at once in link order; one on a
                    // slice labelled Y brings its own unplaced partners straight after it, in
                    // slice order.
                    if (partner->getSlice()->label == "Y" && partner->getPendingCount() != 0) {
                        AssembledParts own;
                        for (akDMD::AssembledPart* next : unplacedPartners(partner)) {
                            next->decrementPending();
                            own.push_back(Entry(next));
                        }
                        sort(own, &compareBySliceNumber);
                        mOut.append(own);
                        partner->clearPending();
                    }
                }
            }
            q->clearPending();
            sort(later, &compareBySliceNumber);
            mOut.append(later);
            sort(mPending, &compareByPendingCount);
        }
        // What remains are entries without pending partners, among them parts that had no links;
        // they go last.
        for (const Entry& entry : mPending)
            if (place(entry.get())) mOut.push_back(entry);
    }

private:
    static void sort(AssembledParts& list, bool (*less)(const Entry&, const Entry&)) {
        std::stable_sort(list.begin(), list.end(), less);
    }

    // Marks entry placed; false when it already was.
    bool place(akDMD::AssembledPart* entry) {
        if (mPlaced[entry->getPartIndex()]) return false;
        mPlaced[entry->getPartIndex()] = true;
        return true;
    }

    // The entries of entry's partners not yet placed, in list order, each
    // now marked placed. Expired partners and parts of no slice of the set
    // are skipped.
    std::vector<akDMD::AssembledPart*> unplacedPartners(const akDMD::AssembledPart* entry) {
        std::vector<akDMD::AssembledPart*> out;
        for (const boost::weak_ptr<corvel::part_t>& link : entry->getPart()->joined_parts) {
            const boost::shared_ptr<corvel::part_t> partner = link.lock();
            if (!partner) continue;
            const auto found = mByPart.find(partner.get());
            // place runs only for a found entry and marks it at once, so a part linked twice is
            // returned once.
            if (found == mByPart.end() || !place(found->second)) continue;
            out.push_back(found->second);
        }
        return out;
    }

    AssembledParts& mOut;
    const std::int32_t mMode;
    AssembledParts mPending;
    // Entries are held by mPending.
    std::unordered_map<const corvel::part_t*, akDMD::AssembledPart*> mByPart;
    std::vector<bool> mPlaced;
};

}  // namespace

void computeAssemblyOrder(const akDMD::FabSlices* slices, AssembledParts& out, std::int32_t mode) {
    if (mode == akDMD::FabSliceParams::Stacked) {
        int index = 0;
        for (int i = 0; i < slices->numSlices(); ++i) {
            const boost::shared_ptr<corvel::slice_t> slice = slices->getSlice(i);
            for (const boost::shared_ptr<corvel::part_t>& part : slice->parts)
                out.push_back(akDMD::AssembledPart::create(i, index++, part, slice, 0));
        }
        return;
    }
    Ordering(slices, out, mode).run();
}

void buildAssembly(FabPipeline* pipeline) {
    akDMD::FabSlices* slices = pipeline->getSlices();
    akDMD::FabSliceParams* params = pipeline->getSliceParams();
    akDMD::FabAssembly* assembly = pipeline->getAssembly();
    if (!slices || !params || !assembly) return;
    AssembledParts order;
    computeAssemblyOrder(slices, order, params->getMode());
    akDMD::TypedMod<akDMD::FabAssembly> m(assembly, akDMD::TypedMod<akDMD::FabAssembly>::Order);
    assembly->setParts(order);
    m.commit();
}

}  // namespace akDMA
