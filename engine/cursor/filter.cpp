// Filters of a table cursor: adding, dropping, activating and re-expressing
// them, the optimiser that marks how far indexes answer a condition and
// orders AND chains, and the upkeep of the record sets (the filters' sets,
// the range set, the active set and the visible set) when the filters
// change, when this cursor writes and when others changed the table.
#include <algorithm>
#include <cstring>

#include "engine/cursor/datacursor.h"
#include "engine/cursor/evaluate.h"
#include "engine/cursor/expcheck.h"
#include "engine/cursor/expcompiled.h"
#include "engine/cursor/expparser.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/filterprep.h"
#include "engine/storage/baseroutines.h"
#include "engine/storage/errors.h"
#include "engine/storage/fieldtypes.h"
#include "engine/storage/requestcodes.h"
#include "engine/storage/steps.h"

namespace korund {

namespace {

constexpr const char* FilterLocation = "filter expression";

// The comparison below any chain of unary operators.
TExpToken* BelowUnaryChain(TExpToken* node) {
    while (node && node->Kind == ekUnary && node->FirstOperand) node = node->FirstOperand.get();
    return node;
}

// Of two conditions the one to evaluate first: the cheaper when both costs
// are known, else the one an index answers better; the left on a tie.
TExpToken* CheaperCondition(TExpToken* left, TExpToken* right) {
    // Minus one marks an unknown cost; if either is unknown, the levels below decide instead.
    // Costs 400 and 90 pick the right condition, equal ones leave the left, so an order that is
    // already good is not disturbed.
    if (left->EstimatedCost >= 0 && right->EstimatedCost >= 0)
        return right->EstimatedCost < left->EstimatedCost ? right : left;
    if (left->OptimizeLevel == olScan && right->OptimizeLevel != olScan) return right;
    if (left->OptimizeLevel == olPartly && right->OptimizeLevel == olIndexed) return right;
    return left;
}

// Walks nested ANDs down to the conditions that are not ANDs themselves and returns the best of
// them. On the way it records each operand's Depth, and Parent on those conditions;
// OrderFilterConditions needs both to exchange two conditions from different levels. Depth is
// counted on from the node, which must have its own set already.
TExpToken* CheapestAndCondition(TExpToken* node, TExpToken* parent) {
    if (IsAndNode(node) && node->FirstOperand && node->SecondOperand) {
        node->FirstOperand->Depth = node->Depth + 1;
        node->SecondOperand->Depth = node->Depth + 1;
        TExpToken* a = CheapestAndCondition(node->FirstOperand.get(), node);
        TExpToken* b = CheapestAndCondition(node->SecondOperand.get(), node);
        return CheaperCondition(a, b);
    }
    node->Parent = parent;
    return node;
}

}  // namespace

void SetSourceCursors(TExpToken* node, TDataCursor* cursor) {
    if (!node) return;
    if (node->SourceCursor) node->SourceCursor = cursor;
    SetSourceCursors(node->FirstOperand.get(), cursor);
    SetSourceCursors(node->SecondOperand.get(), cursor);
    SetSourceCursors(node->ThirdOperand.get(), cursor);
    for (auto& arg : node->Arguments) SetSourceCursors(arg.get(), cursor);
}

// ---- TFilter ----

TFilter::TFilter(TDataCursor& cursor, TExpToken* expression, bool ownsExpression, void* callbackData,
                 TFilterCallback callback, bool largeSetRules, bool estimateCounts, bool afterOthers)
    : Cursor(cursor),
      OwnsExpression(ownsExpression),
      Expression(expression),
      CallbackData(callbackData),
      Callback(std::move(callback)),
      RecordSet(AllocRecordsBitmap()),
      IsCallback(expression == nullptr),
      AfterOthers(afterOthers),
      EstimateCounts(estimateCounts),
      LargeSetRules(largeSetRules) {
    if (ownsExpression) owned_.reset(expression);
}

TFilter::~TFilter() { ReleaseRecordsBitmap(RecordSet); }

bool TFilter::TestRecord(const uint8_t* record, int32_t n) {
    if (IsCallback) return !Callback || Callback(CallbackData, Cursor, record, n);
    return TestCondition(*Expression, record);
}

bool TFilter::TestCondition(const TExpToken& condition, const uint8_t* record) {
    // The program is used for the very node given to BeginScan, compared by address; any other
    // condition, even a part of the same tree, goes through the evaluator.
    if (scanProgram_ && &condition == scanCondition_) return scanProgram_->Test(record);
    TExpTokenPtr result = EvaluateExpression(condition, record, &Cursor, Cursor.sortId_, Cursor.languageId_,
                                             &TDataCursor::LoadFilterColumnCallback);
    // A NULL result rejects the record just as false does: with Price NULL, the condition Price >
    // 5 does not let the record through.
    return !result->IsNull && result->Get<uint16_t>() != 0;
}

std::unique_ptr<TCompiledExpression> TFilter::CompileCondition(const TExpToken& condition) const {
    // Records of the table: the program reads the stored fields itself and
    // BLOBs through the filter's column loader.
    TCompiledColumns columns;
    columns.Fields = Cursor.FilterColumns().Fields();
    columns.Owner = &Cursor;
    columns.Callback = &TDataCursor::LoadFilterColumnCallback;
    return CompileExpression(condition, std::move(columns), Cursor.sortId_, Cursor.languageId_);
}

// Speeds up testing many records with one condition. The condition must stay alive and unchanged
// until EndScan, since its address is kept and the program was made from its present form.
void TFilter::BeginScan(const TExpToken& condition) {
    scanProgram_ = CompileCondition(condition);
    scanCondition_ = &condition;
}

void TFilter::EndScan() {
    scanProgram_.reset();
    scanCondition_ = nullptr;
}

// RecordSet must already hold the candidate records when this is called: both branches combine
// with ecAnd, so records are taken away from what RebuildSetsOnce put there. When retry comes back
// set, the whole computation is started again.
void TFilter::BuildRecordSet(bool& retry) {
    if (IsCallback) {
        OptimizeLevel = olScan;
        CallbackIntoBitmap(*RecordSet, nullptr, retry, ecAnd);
        return;
    }
    EvaluateIntoBitmap(*RecordSet, *Expression, retry, ecAnd);
}

// Record numbers reach up to and including the set's size, hence the growth to n and not n + 1.
// The record is tested against this filter alone; whether it is in range and passes the other
// filters is settled when the sets are intersected.
void TFilter::RecordAdded(int32_t n, const uint8_t* record) {
    if (RecordSet->Size() < n) RecordSet->SetSize(n);
    RecordSet->SetBit(n);
    if (!TestRecord(record, n)) RecordSet->ClearBit(n);
}

void TFilter::RecordRemoved(int32_t n) { RecordSet->ClearBit(n); }

void TFilter::SetExpression(TExpToken* expression) {
    // An owning filter frees its old tree here and takes the new one over; any other filter leaves
    // both to the caller. A callback filter becomes an expression filter. As no estimate is asked
    // for, the costs in the new tree stay at -1.
    if (OwnsExpression) owned_.reset(expression);
    Expression = expression;
    IsCallback = false;
    OptimizeLevel = Cursor.OptimizeFilter(*Expression, /*estimate=*/false, /*largeSet=*/false);
}

// ---- Adding and dropping ----

TRecordColumns& TDataCursor::FilterColumns() {
    if (!filterColumns_) {
        // The table's own fields: filters read records as the table holds
        // them.
        // Of each field only what reading a record needs: its name, type
        // and place; the texts of its description, checks and origin stay
        // with the cursor.
        std::vector<TFieldDesc> stored(storedFieldCount_);
        for (size_t i = 0; i < storedFieldCount_; ++i) {
            const TFieldDesc& f = fields_[i];
            TFieldDesc& d = stored[i];
            d.FieldNo = f.FieldNo;
            d.Name = f.Name;
            d.FieldType = f.FieldType;
            d.SubType = f.SubType;
            d.Size = f.Size;
            d.Scale = f.Scale;
            d.PhysicalSize = f.PhysicalSize;
            d.PhysicalScale = f.PhysicalScale;
            d.NullOffset = f.NullOffset;
            d.Required = f.Required;
            d.CharCase = f.CharCase;
            d.Computed = f.Computed;
            d.ExpressionRef = f.ExpressionRef;
            d.Internal = f.Internal;
            d.Descending = f.Descending;
            d.OriginFieldNo = f.OriginFieldNo;
            d.FieldListPos = f.FieldListPos;
        }
        filterColumns_ = std::make_unique<TRecordColumns>(std::move(stored), tableName_);
        // Opens the BLOB on a private copy of the record, reads it whole into data and frees it,
        // so the caller's record is unchanged. The reader captures this cursor, which must
        // therefore live as long as the columns; here it owns them.
        filterColumns_->BlobReader = [this](const TFieldDesc& f, const uint8_t* record, std::string& data) {
            // Room for the cursor's whole record: the BLOB's handle goes into it.
            std::vector<uint8_t> copy(recordSize_, 0);
            std::memcpy(copy.data(), record, storedSize_);
            int32_t size = 0;
            if (OpenBlob(f.FieldNo, copy.data(), size, false, 1) != 0)
                RaiseError(KORUND_MEMOCORRUPT, {}, {}, database_ ? database_->GetDatabaseName() : std::string(),
                           tableName_, f.Name);
            data.assign(static_cast<size_t>(std::max(size, 0)), '\0');
            int32_t got = 0;
            const int r = ReadBlob(f.FieldNo, copy.data(), got, size, reinterpret_cast<uint8_t*>(data.data()), 0);
            // Freed before the result is looked at, so that a failed read releases the handle too
            // before the error is raised.
            FreeBlob(f.FieldNo, copy.data());
            if (r != 0)
                RaiseError(static_cast<uint16_t>(r), {}, {}, database_ ? database_->GetDatabaseName() : std::string(),
                           tableName_, f.Name);
            return true;
        };
    }
    return *filterColumns_;
}

void TDataCursor::LoadFilterColumnCallback(void* owner, const uint8_t* record, TExpToken& column) {
    static_cast<TDataCursor*>(owner)->LoadFilterColumn(record, column);
}

void TDataCursor::LoadFilterColumn(const uint8_t* record, TExpToken& column) {
    if (!column.SourceCursor) column.SourceCursor = this;
    FilterColumns().ReadColumn(record, column);
}

void TDataCursor::NormalizeComparisonSides(TExpToken& root) {
    TExpToken* node = BelowUnaryChain(&root);
    if (!node || node->Kind != ekBinary || !IsComparisonCode(node->Code)) return;
    if (!node->FirstOperand || !node->SecondOperand) return;
    // Turned round only when the columns stand on the right alone: 5 < Price is reversed, while
    // Price > 5, Price = Cost and 1 = 1 stay as they are.
    if (ExpressionReferencesColumns(node->FirstOperand.get()) || !ExpressionReferencesColumns(node->SecondOperand.get()))
        return;
    node->ReverseComparison();
}

// Takes a text, a ready expression or a callback; a text wins over an expression passed with it.
// For a text the steps are parse, check types, turn the comparison round and prepare, and the
// boolean test has to follow the type check. In a local cursor the new filter joins the list but
// no record set is touched, so it takes effect through ActivateFilter.
TFilter* TDataCursor::AddFilter(void* callbackData, std::optional<std::string_view> text, bool noPartialCompare,
                                bool caseInsensitive, bool largeSetRules, bool estimateCounts, bool afterOthers,
                                TFilterCallback callback, bool ownsExpression, TExpToken* expression) {
    const bool remote = IsRemote();
    if (remote && !open_) Raise(KORUND_NOCURRREC);
    if (!remote) RequireOpen();
    if (filters_.size() >= MaxFilters) Raise(KORUND_INTERNALLIMIT);
    const std::string databaseName = database_ ? database_->GetDatabaseName() : std::string();
    auto invalid = [&](const std::string& why) {
        RaiseError(KORUND_INVALIDFILTER, {}, {}, databaseName, tableName_, {}, {}, why);
    };
    TExpTokenPtr prepared;
    if (text) {
        if (TrimText(std::string(*text)).empty()) invalid("filter expression is empty");
        TExpressionParser parser;
        parser.ErrorCode = KORUND_INVALIDFILTER;
        parser.DatabaseName = databaseName;
        parser.TableName = tableName_;
        parser.Location = FilterLocation;
        parser.SetText(*text);
        parser.NextToken();
        if (parser.IsToken(tkEnd)) invalid("filter expression is empty");
        TExpTokenPtr tree = parser.ParseExpression(FilterParseFlags);
        // The whole text is the condition: anything after a complete
        // expression is an error, not ignored.
        if (!parser.IsToken(tkEnd))
            parser.Error("Unknown or unexpected symbol '" + parser.GetTokenText() + "'" + " found in " +
                         parser.Location);
        CheckExpressionTypes(KORUND_INVALIDFILTER, databaseName, tableName_, /*resolveQuotedNames=*/true,
                             /*wrapBooleans=*/true, FilterColumns().Resolver(), nullptr, nullptr, *tree,
                             FilterLocation);
        if (tree->DataType != ftBoolean) invalid("filter expression must be a boolean expression");
        NormalizeComparisonSides(*tree);
        // The prepared tree replaces the parsed one, which goes away at the end of this block. It
        // is held outside the block so that expression stays valid, and so that the tree is freed
        // should making the filter fail.
        prepared = PrepareFilterExpression(*tree, this, &TDataCursor::LoadFilterColumnCallback, noPartialCompare,
                                           caseInsensitive, sortId_, languageId_);
        expression = prepared.get();
        ownsExpression = true;
    } else if (!expression && !callback) {
        invalid("filter expression is invalid");
    }
    auto filter = std::make_unique<TFilter>(*this, expression, ownsExpression, callbackData, std::move(callback),
                                            largeSetRules, estimateCounts, afterOthers);
    prepared.release();
    if (remote) {
        // The server optimises and keeps the filter.
        RemoteAddFilter(*filter);
    } else if (!filter->IsCallback) {
        // Optimising comes first because OrderFilterConditions compares the costs and levels it
        // sets. The large set rules need IsQuerySource as well, whatever the caller asked for.
        filter->OptimizeLevel =
            OptimizeFilter(*filter->Expression, estimateCounts, largeSetRules && IsQuerySource);
        OrderFilterConditions(*filter->Expression);
    }
    TFilter* added = filter.get();
    // Filters marked AfterOthers stay at the end of the list and the rest go in before the first
    // of them. RebuildSetsOnce depends on this when it narrows such a filter by those standing
    // before it.
    auto at = filters_.end();
    if (!afterOthers)
        at = std::find_if(filters_.begin(), filters_.end(), [](const auto& f) { return f->AfterOthers; });
    filters_.insert(at, std::move(filter));
    return added;
}

void TDataCursor::RequireFilter(const TFilter* filter, bool activeOnly) const {
    if (!filter) return;
    for (const auto& f : filters_)
        if (f.get() == filter && (!activeOnly || f->Active)) return;
    Raise(KORUND_NOSUCHFILTER);
}

void TDataCursor::DropFilter(TFilter* filter) {
    if (IsRemote()) return RemoteFilterRequest(REQUEST_DROPFILTER, filter);
    RequireOpen();
    RequireFilter(filter, false);
    if (filter)
        filters_.erase(std::find_if(filters_.begin(), filters_.end(), [&](const auto& f) { return f.get() == filter; }));
    else
        filters_.clear();
    TReadBracket read(*this);
    // The mode comes first: if no active filter is left it empties the sets and
    // BuildVisibleRecordSet returns at once, otherwise the visible set is intersected anew from
    // the filters that remain.
    UpdateRecordSetMode();
    BuildVisibleRecordSet();
    Reposition();
}

void TDataCursor::ActivateFilter(TFilter* filter) {
    if (IsRemote()) return RemoteFilterRequest(REQUEST_ACTIVATEFILTER, filter);
    RequireOpen();
    RequireFilter(filter, false);
    TReadBracket read(*this);
    std::vector<TFilter*> activated;
    for (auto& f : filters_)
        if ((!filter || f.get() == filter) && !f->Active) {
            f->Activate();
            activated.push_back(f.get());
        }
    // The filters have to be active and the mode on before any set is computed, as RebuildFilter
    // and RebuildSets otherwise return without doing anything.
    UpdateRecordSetMode();
    // A filter whose set cannot be computed (an error while a condition is
    // evaluated) does not stay active with a set half made.
    TOnFailure takeBack([&] {
        for (TFilter* f : activated) f->Deactivate();
        UpdateRecordSetMode();
        RebuildAllFilters();
        BuildVisibleRecordSet();
        Reposition();
    });
    if (filter) RebuildFilter(*filter);
    else RebuildAllFilters();
    BuildVisibleRecordSet();
    takeBack.Dismiss();
    Reposition();
}

void TDataCursor::DeactivateFilter(TFilter* filter) {
    if (IsRemote()) return RemoteFilterRequest(REQUEST_DEACTIVATEFILTER, filter);
    RequireOpen();
    RequireFilter(filter, false);
    TReadBracket read(*this);
    for (auto& f : filters_)
        if (!filter || f.get() == filter) f->Deactivate();
    UpdateRecordSetMode();
    // A filter applied after others was computed on what they let through.
    RebuildAllFilters();
    BuildVisibleRecordSet();
    Reposition();
}

void TDataCursor::SetFilterExpression(TExpToken* expression, TFilter* filter) {
    RequireOpen();
    if (!expression) return;
    TReadBracket read(*this);
    if (!filter) Raise(KORUND_NOSUCHFILTER);
    // The filter must be active here, unlike for the calls above: RebuildFilter would skip an
    // inactive one and leave the set of the old expression in place.
    RequireFilter(filter, true);
    filter->SetExpression(expression);
    RebuildFilter(*filter);
    BuildVisibleRecordSet();
    Reposition();
}

// ---- The optimiser ----

uint8_t TDataCursor::OptimizeFilter(TExpToken& node, bool estimate, bool largeSet) {
    // Works bottom up: each condition is classed by whether an index can serve it, and AND, OR and
    // NOT combine what their operands returned. Level, flag, count and cost are reset first, so
    // running it again on the same tree leaves nothing from an earlier run; -1 means not known.
    TCursorIndexScope scope(*this);
    node.OptimizeLevel = olScan;
    node.OptimizeFlag = 0;
    node.EstimatedCount = -1;
    node.EstimatedCost = -1;
    auto served = [&]() -> uint8_t {
        uint16_t textField = 0;
        std::vector<std::string> words;
        if (AnalyseTextCondition(node, textField, words)) return olIndexed;  // no estimate: the cost is unknown
        TIndexCondition condition;
        if (!AnalyseIndexCondition(node, condition)) return olScan;
        if (!estimate) return olIndexed;
        // The key size is read from index_, so the switch to the condition's index must come
        // first. An estimate of 1000 keys of 12 bytes gives a cost of 12000.
        scope.Use(condition.Index);
        const int32_t count = EstimateKeyCount(condition);
        node.EstimatedCount = count;
        node.EstimatedCost = count < 0 ? -1 : count * index_->KeySize;
        // In a table of 1000 records a condition matching 900 still uses the index and one
        // matching 901 is scanned. The flag tells a parent AND or OR that an index exists and was
        // declined, so that it can take the index after all.
        if (largeSet && count >= 0 && count > static_cast<int32_t>(table_->RecordCount() * 0.9)) {
            // Too many records for an index to help.
            node.OptimizeFlag = 1;
            return olScan;
        }
        return olIndexed;
    };
    uint8_t level = olScan;
    switch (node.Kind) {
        case ekUnary:
            if (node.Code == ecIsNullTest || node.Code == ecIsNotNullTest) {
                level = served();
            } else if ((node.Code == ecNot || node.Code == ecNegate || node.Code == ecUnaryPlus) && node.FirstOperand) {
                TExpToken& op = *node.FirstOperand;
                level = OptimizeFilter(op, estimate, largeSet);
                node.EstimatedCount = op.EstimatedCount;
                node.EstimatedCost = op.EstimatedCost;
            }
            break;
        case ekBinary:
            if (IsComparisonCode(node.Code)) {
                level = served();
            } else if ((node.Code == ecAnd || node.Code == ecOr) && node.FirstOperand && node.SecondOperand) {
                TExpToken* left = node.FirstOperand.get();
                TExpToken* right = node.SecondOperand.get();
                uint8_t l = OptimizeFilter(*left, estimate, largeSet);
                uint8_t r = OptimizeFilter(*right, estimate, largeSet);
                const bool isAnd = node.Code == ecAnd;
                // Counts 40 and 300 give 40 for AND, which cannot let through more than its
                // narrower side, and 300 for OR. Costs are added for either operator.
                if (left->EstimatedCount >= 0 && right->EstimatedCount >= 0)
                    node.EstimatedCount = isAnd ? std::min(left->EstimatedCount, right->EstimatedCount)
                                                : std::max(left->EstimatedCount, right->EstimatedCount);
                if (left->EstimatedCost >= 0 && right->EstimatedCost >= 0)
                    node.EstimatedCost = left->EstimatedCost + right->EstimatedCost;
                if (largeSet) {
                    // One side already uses an index, so the declined side goes back to its own:
                    // left at olScan it would turn an OR into a scan and an AND into olPartly.
                    // When both sides were declined, both stay scans.
                    if (l == olIndexed && r == olScan && right->OptimizeFlag) {
                        right->OptimizeLevel = r = olIndexed;
                        right->OptimizeFlag = 0;
                    } else if (r == olIndexed && l == olScan && left->OptimizeFlag) {
                        left->OptimizeLevel = l = olIndexed;
                        left->OptimizeFlag = 0;
                    }
                }
                // An OR needs both sides fully answered by indexes, since a record refused by one
                // side may still be let in by the other; olPartly on either side makes it a scan.
                if (!isAnd) {
                    level = l == olIndexed && r == olIndexed ? olIndexed : olScan;
                } else if (l == olIndexed && r == olIndexed) {
                    level = olIndexed;
                } else if (l != olScan && r != olIndexed) {
                    level = olPartly;
                } else if (r != olScan && l != olIndexed) {
                    level = olPartly;
                    // Left olScan with right olIndexed arrives here and changes places, as does
                    // olPartly with olIndexed. Two olPartly sides are caught by the branch above
                    // and keep their order.
                    node.SwapOperands();  // the optimised side first
                }
            }
            break;
        case ekStringCompare: level = served(); break;
        case ekPredicate:
            if (node.Code == ecInList || node.Code == ecNotInList || node.Code == ecBetween ||
                node.Code == ecNotBetween || node.Code == ecInSelect)
                level = served();
            break;
        default: break;
    }
    node.OptimizeLevel = level;
    return level;
}

// Brings the best condition of an AND chain forward, then does the same in both operands. In (A
// AND B) AND C with A best, A at depth 3 and C at depth 2 are exchanged, giving (C AND B) AND A,
// and the swap makes it A AND (C AND B). With C best, swapping the sides is enough. Depths count
// from 1 at the node being ordered, and an OR is moved as a whole without being ordered inside.
void TDataCursor::OrderFilterConditions(TExpToken& node) {
    node.Depth = 1;
    if (!IsAndNode(&node) || !node.FirstOperand || !node.SecondOperand) return;
    node.FirstOperand->Depth = 2;
    node.SecondOperand->Depth = 2;
    TExpToken* left = CheapestAndCondition(node.FirstOperand.get(), &node);
    TExpToken* right = CheapestAndCondition(node.SecondOperand.get(), &node);
    auto exchange = [](TExpToken* a, TExpToken* b) {
        ExchangeExpressionNodes(a, b);
        std::swap(a->Parent, b->Parent);
    };
    if (CheaperCondition(left, right) == left) {
        if (right->Depth < left->Depth) {
            exchange(left, right);
            node.SwapOperands();
        }
    } else if (left->Depth < right->Depth) {
        exchange(left, right);
    } else {
        node.SwapOperands();
    }
    OrderFilterConditions(*node.FirstOperand);
    OrderFilterConditions(*node.SecondOperand);
}

// ---- Record sets ----

void TDataCursor::UpdateRecordSetMode() {
    ForgetWalkBound();
    recordSetMode_ = std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active; });
    // An active range alone does not turn the mode on; it takes an active filter. The emptied
    // visible set is also a sign: RebuildFilter reads size 0 as sets not built yet and computes
    // them all, and RecordSetRemove then has nothing to do.
    if (!recordSetMode_) {
        visible_.SetSize(0);
        rangeSet_.SetSize(0);
        activeSet_.SetSize(0);
        visibleCount_ = 0;
    }
}

void TDataCursor::RebuildAllFilters() { RebuildSets(nullptr); }

void TDataCursor::RebuildFilter(TFilter& filter) {
    if (rebuildingSets_ || !filter.Active) return;
    if (visible_.Size() == 0) {
        RebuildAllFilters();
        return;
    }
    RebuildSets(&filter);
}

void TDataCursor::RebuildSets(TFilter* only) {
    if (rebuildingSets_ || !recordSetMode_) return;
    // While the flag is up, nested calls that would rebuild the sets return at once, for example
    // from a Resynchronise during the computation. That call still raises resyncCount_, so the
    // loop below sees the difference and starts again.
    TGuardFlag guard(rebuildingSets_);
    // Another user's change while the sets are computed starts the
    // computation again, from a new state of the table; a table that keeps
    // changing ends in the lock error.
    for (int attempt = 0;; ++attempt) {
        if (attempt >= MaxRebuildAttempts) Raise(KORUND_LOCKTIMEOUT);
        const int32_t seen = resyncCount_;
        bool retry = false;
        RebuildSetsOnce(only, retry);
        if (!retry && seen == resyncCount_) return;
        // The sets of the abandoned round may mix two states of the table, so the next round
        // computes all active filters, not just the one asked for.
        only = nullptr;
    }
}

void TDataCursor::RebuildSetsOnce(TFilter* only, bool& retry) {
    ForgetWalkBound();
    const int32_t slots = table_->SlotCount();
    visible_.SetSize(slots);
    if (slots == 0) {
        rangeSet_.SetSize(0);
        activeSet_.SetSize(0);
        for (auto& f : filters_) f->RecordSet->SetSize(0);
        return;
    }
    BuildRangeRecordSet(retry);
    if (retry) return;
    BuildActiveRecordSet(retry);
    if (retry) return;
    const bool ranged = rangeActive_ && !IsNaturalOrder();
    bool rebuildRest = only == nullptr;
    for (size_t i = 0; i < filters_.size(); ++i) {
        TFilter& f = *filters_[i];
        if (!f.Active) continue;
        // A filter applied after others tested only what they let through:
        // it follows any filter before it that is computed again.
        const bool after = f.AfterOthers && f.OptimizeLevel != olIndexed;
        // Take filters F, G and H, where H is applied after the others and not answered by an
        // index. With only = F, F is computed, G is skipped because its set does not depend on F,
        // and H is computed again. With a null only, each active filter is computed.
        if (&f == only) rebuildRest = true;
        else if (!(rebuildRest && (only == nullptr || after))) continue;
        TRecordsBitmap& set = *f.RecordSet;
        // The set starts as the records worth considering, and BuildRecordSet then takes away
        // those that fail. Sets of earlier filters are complete by now, so the ones used below can
        // be relied on.
        set.Assign(activeSet_);
        if (ranged) set.AndWith(rangeSet_);
        if (after)
            for (size_t j = 0; j < i; ++j)
                if (filters_[j]->Active) set.AndWith(*filters_[j]->RecordSet);
        f.BuildRecordSet(retry);
        if (retry) return;
    }
}

void TDataCursor::BuildVisibleRecordSet() {
    ForgetWalkBound();
    // During a rebuild a filter's set may still be half made, so the visible set is left alone;
    // the callers that start a rebuild build it afterwards.
    if (rebuildingSets_ || !recordSetMode_) return;
    const bool ranged = rangeActive_ && !IsNaturalOrder();
    visible_.Assign(activeSet_);
    if (ranged) visible_.AndWith(rangeSet_);
    bool anyFilter = false;
    for (const auto& f : filters_) {
        if (!f->Active) continue;
        visible_.AndWith(*f->RecordSet);
        anyFilter = true;
    }
    visibleCount_ = !ranged && !anyFilter ? table_->RecordCount() : visible_.Count();
}

void TDataCursor::RecordSetAdd(int32_t n, const uint8_t* record) {
    if (!recordSetMode_) return;
    const int32_t slots = std::max(table_->SlotCount(), n);
    visible_.SetSize(slots);
    if (rangeActive_ && !IsNaturalOrder()) {
        rangeSet_.SetSize(slots);
        // The bit is cleared as well as set, because a reused or rewritten slot may still carry
        // the bit of its former contents.
        if (InRange(BuildKey(record).data())) rangeSet_.SetBit(n);
        else rangeSet_.ClearBit(n);
    }
    activeSet_.SetSize(slots);
    activeSet_.SetBit(n);
    for (auto& f : filters_)
        if (f->Active) f->RecordAdded(n, record);
    BuildVisibleRecordSet();
}

void TDataCursor::RecordSetRemove(int32_t n) {
    if (!recordSetMode_ || visible_.Size() == 0) return;
    rangeSet_.ClearBit(n);
    activeSet_.ClearBit(n);
    bool anyFilter = false;
    for (auto& f : filters_) {
        if (!f->Active) continue;
        f->RecordRemoved(n);
        anyFilter = true;
    }
    if (rebuildingSets_) return;
    // The visible set is the intersection of the others: only the record's
    // own bit changes.
    const bool wasVisible = visible_.GetBit(n);
    visible_.ClearBit(n);
    const bool ranged = rangeActive_ && !IsNaturalOrder();
    // A visible count of 120 becomes 119 if the record was visible and stays 120 if a filter or
    // the range had already hidden it, so the bits need no recount.
    visibleCount_ = !ranged && !anyFilter ? table_->RecordCount() : visibleCount_ - (wasVisible ? 1 : 0);
}

int32_t TDataCursor::CountVisibleRun(int32_t count, int direction) {
    // Starts at 1 for the current record, which is counted without a test. At record 10 going
    // forward with count 5, where 11 and 12 are visible and 13 is not, the result is 3. The steps
    // follow record numbers, not an index order.
    int32_t run = 1;
    for (int32_t n = recordNumber_ + (direction > 0 ? 1 : -1); run < count && visible_.GetBit(n);
         n += direction > 0 ? 1 : -1)
        ++run;
    return run;
}

void TDataCursor::Resynchronise(const TBookmark& mark) {
    // Raised first so that a rebuild in progress notices the change. The range bounds are renewed
    // before the sets that depend on them, and the cursor is placed last, once the visible set has
    // been dealt with.
    ++resyncCount_;
    SaveChangeCounters();
    ComputeRangeBounds();
    if (recordSetMode_) {
        RebuildAllFilters();
        BuildVisibleRecordSet();
    }
    SetToBookmark(mark);
}

}  // namespace korund
