#include <gtest/gtest.h>

#include <string>

#include "PacketFile/ioAsciiContext.h"

namespace {

// Appending the buffer's own text at the moment it must grow: the source
// moves with the storage, so the copy must follow it.
TEST(PacketTextBufferTest, AppendOfItsOwnTextSurvivesGrowth) {
    ioPacketFileAsciiBuffer buffer;
    const std::string fill(ioPacketFileAsciiBuffer::kInitialSize - 2, 'a');
    buffer.append(fill.data(), static_cast<std::int32_t>(fill.size()));
    buffer.append('z');
    const char* self = buffer.at() - 1;  // the 'z' just written
    buffer.append(self, 1);
    ASSERT_EQ(buffer.cursor(), ioPacketFileAsciiBuffer::kInitialSize);
    EXPECT_EQ(buffer.at()[-1], 'z');
    EXPECT_EQ(buffer.at()[-2], 'z');
}

}  // namespace
