// The stretch of the current index a filtered walk has to cover: a filter
// condition on the index's first field (an equality or a range) leaves no
// visible record outside its keys, so the walk starts at the first of them
// and ends behind the last instead of stepping through the whole index.
#include <array>
#include <vector>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/recordbuffers.h"

namespace korund {

namespace {

bool IsBoundingCode(uint8_t code) {
    switch (code) {
        case ecEqual:
        case ecInList:
        case ecGreater:
        case ecGreaterEqual:
        case ecLess:
        case ecLessEqual:
        case ecBetween:
        case ecIsNotNullTest: return true;
        default: return false;
    }
}

}  // namespace

const TKeyRange* TDataCursor::WalkBound() {
    if (IsNaturalOrder()) return nullptr;
    // A stretch given from outside covers every record its caller keeps.
    if (givenStretchIndex_ >= 0) return givenStretchIndex_ == indexNumber_ ? &givenStretch_ : nullptr;
    if (!recordSetMode_) return nullptr;
    if (walkBoundIndex_ != indexNumber_) {
        walkBoundIndex_ = indexNumber_;
        walkBoundSet_ = FindWalkBound(walkBound_);
    }
    return walkBoundSet_ ? &walkBound_ : nullptr;
}

bool TDataCursor::PastWalkBound(const uint8_t* key, int direction) {
    const TKeyRange* bound = WalkBound();
    if (!bound) return false;
    const TKeyBound& end = direction > 0 ? bound->High : bound->Low;
    if (!end.Bounded()) return false;
    const int c = CompareKeys(key, end.Key.data(), end.Length);
    return (direction > 0 ? c > 0 : c < 0) || (c == 0 && !end.Inclusive);
}

TDataCursor::TWalkJump TDataCursor::JumpIntoWalkBound(int direction) {
    const TKeyRange* bound = WalkBound();
    if (!bound || !position_.OnEntry()) return TWalkJump::Stayed;
    // The end the walk comes from lies opposite its direction.
    const TKeyBound& start = direction > 0 ? bound->Low : bound->High;
    if (!start.Bounded() || !PastWalkBound(position_.Key(), -direction)) return TWalkJump::Stayed;
    TTreePosition at;
    const bool there = direction > 0 ? Tree().SeekFirst(start.Key.data(), start.Length, at)
                                     : Tree().SeekLast(start.Key.data(), start.Length, at);
    if (!there || !InRange(at.Key())) return TWalkJump::NoneThere;
    TakePosition(at);
    return TWalkJump::Moved;
}

bool TDataCursor::FindWalkBound(TKeyRange& bound) {
    const std::vector<uint8_t> nullRecord(recordSize_, 0);
    for (const auto& f : filters_) {
        if (!f->Active || f->IsCallback || !f->Expression) continue;
        // Records whose field is NULL would pass as well: their keys lie
        // outside the range.
        auto nullPasses = [&](const TExpToken& part) { return f->TestCondition(part, nullRecord.data()); };
        if (FindConditionStretch(*f->Expression, nullPasses, bound)) return true;
    }
    return false;
}

bool TDataCursor::FindConditionStretch(const TExpToken& tree,
                                       const std::function<bool(const TExpToken&)>& nullPasses,
                                       TKeyRange& bound) {
    // Every condition joined by AND at the top holds for each record the
    // tree lets through. The parts still to look at: the last one first.
    std::array<const TExpToken*, 16> inPlace;
    size_t inPlaceCount = 0;
    std::vector<const TExpToken*> more;
    auto push = [&](const TExpToken* node) {
        if (more.empty() && inPlaceCount < inPlace.size()) inPlace[inPlaceCount++] = node;
        else more.push_back(node);
    };
    push(&tree);
    // The condition's list of values takes the thread's kept room while it
    // is in use (a nested search makes its own) and gives it back after.
    thread_local std::vector<const TExpToken*> keptValues;
    TIndexCondition c;
    c.Values.swap(keptValues);
    struct TGiveBack {
        std::vector<const TExpToken*>& Room;
        std::vector<const TExpToken*>& Kept;
        ~TGiveBack() {
            if (Kept.capacity() != 0 || Room.capacity() > 64) return;
            Room.clear();
            Kept.swap(Room);
        }
    } giveBack{c.Values, keptValues};
    while (inPlaceCount > 0 || !more.empty()) {
        const TExpToken* node;
        if (!more.empty()) {
            node = more.back();
            more.pop_back();
        } else {
            node = inPlace[--inPlaceCount];
        }
        if (IsAndNode(node)) {
            if (node->FirstOperand) push(node->FirstOperand.get());
            if (node->SecondOperand) push(node->SecondOperand.get());
            continue;
        }
        // A sub-query's values are not fetched again for this.
        if (node->Kind == ekPredicate && node->Code == ecInSelect) continue;
        if (!AnalyseIndexCondition(*node, c) || c.Index != indexNumber_ || !IsBoundingCode(c.Code)) continue;
        if (c.Code == ecEqual || c.Code == ecInList) {
            // One value that is not NULL: its keys, built into the bound's
            // room (what ConditionRanges gives as its one range).
            const TExpToken* value = nullptr;
            int values = 0;
            for (const TExpToken* v : c.Values)
                if (!v->IsNull) {
                    value = v;
                    ++values;
                }
            if (values != 1 || nullPasses(*node)) continue;
            const int length = c.PrefixLength > 0 ? 1 + c.PrefixLength : KeyLengthOfFields(1);
            FieldKeyBoundInto(value, length, /*inclusive=*/true, bound.Low);
            if (bound.High.Key.capacity() < bound.Low.Key.size()) TakeKeyBuffer(bound.High.Key, bound.Low.Key.size());
            bound.High = bound.Low;
            return true;
        }
        const std::vector<TKeyRange> ranges = ConditionRanges(c);
        if (ranges.size() != 1) continue;
        if (nullPasses(*node)) continue;
        bound = ranges[0];
        return true;
    }
    return false;
}

bool TDataCursor::KeepWalkToCondition(const TExpToken& condition,
                                      const std::function<bool(const TExpToken&)>& nullPasses) {
    givenStretchIndex_ = -1;
    if (IsNaturalOrder() || IsRemote() || !FindConditionStretch(condition, nullPasses, givenStretch_)) return false;
    givenStretchIndex_ = indexNumber_;
    return true;
}

}  // namespace korund
