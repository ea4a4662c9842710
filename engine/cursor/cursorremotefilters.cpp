// Filters of a remote cursor: the server keeps the filter and its record
// set; the cursor keeps the filter object with the server's handle. A
// condition travels as its prepared tree in the flat form; a call-back
// filter is answered by the cursor whenever the server asks (a call-back
// of kind 1 while a reply is awaited).
#include <algorithm>
#include <vector>

#include "engine/cursor/cursorremote.h"
#include "engine/cursor/datacursor.h"
#include "engine/cursor/expflat.h"
#include "engine/storage/errors.h"
#include "engine/storage/remoteclient.h"
#include "engine/storage/requestcodes.h"

namespace korund {

void TDataCursor::RemoteAddFilter(TFilter& filter) {
    const int64_t version = Session()->ServerVersion;
    BeginCursorRequest(filter.IsCallback ? REQUEST_ADDCALLBACKFILTER : REQUEST_ADDEXPRFILTER, false);
    TRemoteClient& client = Client();
    if (!filter.IsCallback) {
        std::vector<uint8_t> flat;
        int32_t length = 0;
        if (version >= FlatArgumentsServerVersion) {
            length = SaveExpressionTreeWithArguments(filter.Expression, flat);
        } else {
            // Older servers read the operand-only form of a linked copy.
            TExpTokenPtr linked = CopyExpressionTree(filter.Expression);
            LinkExpressionOperands(linked.get());
            length = SaveExpressionTree(linked.get(), flat);
        }
        client.WriteRequestI32(length);
        client.WriteRequestData(flat.data(), static_cast<size_t>(length));
        client.WriteRequestFlag(filter.OwnsExpression);
    }
    client.WriteRequestFlag(filter.AfterOthers);
    client.WriteRequestFlag(filter.LargeSetRules);
    if (version >= ClientBlobsServerVersion) client.WriteRequestFlag(filter.EstimateCounts);
    SendCursorRequest();
    filter.Handle = AsI32(ReadBlockItem());
    filter.OptimizeLevel = olScan;
    if (!filter.IsCallback) {
        const std::string_view level = ReadBlockItem();
        if (level.size() != 1 || static_cast<uint8_t>(level[0]) > olIndexed) RaiseFrameError();
        filter.OptimizeLevel = static_cast<uint8_t>(level[0]);
    }
}

uint8_t TDataCursor::GetFilterOptimizeLevel(TFilter& filter) {
    RequireFilter(&filter, false);
    if (!IsRemote()) return filter.OptimizeLevel;
    if (!open_) Raise(KORUND_NOCURRREC);
    BeginCursorRequest(REQUEST_GETFILTEROPTIMIZELEVEL, false);
    Client().WriteRequestI32(filter.Handle);
    SendCursorRequest();
    const std::string_view level = ReadBlockItem();
    if (level.size() != 1 || static_cast<uint8_t>(level[0]) > olIndexed) RaiseFrameError();
    filter.OptimizeLevel = static_cast<uint8_t>(level[0]);
    return filter.OptimizeLevel;
}

void TDataCursor::RemoteFilterRequest(uint16_t code, TFilter* filter) {
    if (!open_) Raise(KORUND_NOCURRREC);
    RequireFilter(filter, false);
    BeginCursorRequest(code, true);
    Client().WriteRequestI32(filter ? filter->Handle : 0);
    SendCursorRequest();
    ReadCursorState();
    switch (code) {
        case REQUEST_DROPFILTER:
            if (filter)
                filters_.erase(
                    std::find_if(filters_.begin(), filters_.end(), [&](const auto& f) { return f.get() == filter; }));
            else
                filters_.clear();
            break;
        case REQUEST_ACTIVATEFILTER:
        case REQUEST_DEACTIVATEFILTER:
            for (auto& f : filters_)
                if (!filter || f.get() == filter) f->Active = code == REQUEST_ACTIVATEFILTER;
            break;
    }
    UpdateRecordSetMode();
}

}  // namespace korund
