// The shared work buffer and the message recap.
#include "packet/work_buffer.h"

#include "packet/message_recap.h"

char work_buffer[TEXT_CHUNK + 1];
MessageRecap message_recap;
