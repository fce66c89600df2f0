// Turns a folder's message list into named catalog numbers. A folder's
// Messages.h defines QB_MESSAGE_BLOCK (its MessageBlock) and
// QB_MESSAGE_LIST (the path of its Messages.inc) and includes this file,
// which declares Msg::Id for every QB_MESSAGE(Id, "text") of the list.
// Included once by each Messages.h, so it has no include guard.
#include "screen/MessageCatalog.h"

#if !defined(QB_MESSAGE_BLOCK) || !defined(QB_MESSAGE_LIST)
#error "define QB_MESSAGE_BLOCK and QB_MESSAGE_LIST before including screen/MessageList.h"
#endif

#define QB_MESSAGE_JOIN2(a, b) a##b
#define QB_MESSAGE_JOIN(a, b) QB_MESSAGE_JOIN2(a, b)
#define QB_MESSAGE_ORDER QB_MESSAGE_JOIN(QB_MESSAGE_BLOCK, Order)

namespace quenbrix::Msg {

// The place of each message in the folder's list.
namespace QB_MESSAGE_ORDER {
enum : uint16_t {
#define QB_MESSAGE(id, text) id,
#include QB_MESSAGE_LIST
#undef QB_MESSAGE
    Count
};
}  // namespace QB_MESSAGE_ORDER
static_assert(QB_MESSAGE_ORDER::Count <= kMessagesPerBlock,
              "a folder's message list has outgrown its block of catalog numbers");

#define QB_MESSAGE(id, text) \
    inline constexpr MessageId id = InBlock(MessageBlock::QB_MESSAGE_BLOCK, QB_MESSAGE_ORDER::id);
#include QB_MESSAGE_LIST
#undef QB_MESSAGE

}  // namespace quenbrix::Msg

#undef QB_MESSAGE_ORDER
#undef QB_MESSAGE_JOIN
#undef QB_MESSAGE_JOIN2
#undef QB_MESSAGE_BLOCK
#undef QB_MESSAGE_LIST
