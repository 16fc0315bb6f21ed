// The sizes of the blocks a compile grows and trims, at counts whose bytes pass 32 bits: once
// they wrapped round to a few KB, the block shrank under the Rows or events still to come and
// the merge wrote far past it (a Pattern of 130 million Rows, a voice of 1.4 billion events
// without a bar line). Such a block cannot be had, and the load ends as when the heap runs out.
// The counts are set directly: the scores that reach them are hundreds of MB.
#include <gtest/gtest.h>

#include "context_fixture.h"

using namespace trv;

namespace {

// 130,150,656 Rows of 33 bytes are 4,294,971,648 bytes, 4,352 once wrapped.
constexpr int32_t wrappingRows = 130150656;
// 1,431,655,766 events of 3 bytes are 4,294,967,298 bytes, 2 once wrapped.
constexpr int32_t wrappingEvents = 1431655766;

TEST_F(ArrangementTest, RowsGrownPast32BitsEndTheLoad) {
    context->rowCapacity = wrappingRows - rowBufferGrowth;
    Row* rows = context->rowBuffer;
    EXPECT_THROW(GrowRowBuffer(context), LoadError);
    EXPECT_EQ(context->rowBuffer, rows) << "the buffer stays on the chain for the release";
}

TEST_F(ArrangementTest, AVoiceGrownPast32BitsEndsTheLoad) {
    VoiceList& list = context->voiceLists[1];
    list.capacity = wrappingEvents - eventCapacityGrowth;
    VoiceEvent* events = list.events;
    EXPECT_THROW(GrowVoiceList(context, &list), LoadError);
    EXPECT_EQ(list.events, events);
}

TEST_F(ArrangementTest, RowsSettledPast32BitsEndTheLoad) {
    context->rowCount = wrappingRows;
    ASSERT_EQ(context->openPattern.rows, context->rowBuffer);
    EXPECT_THROW(SettleRows(context), LoadError);
}

} // namespace
