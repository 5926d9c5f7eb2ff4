// The shared work buffer and the message recap.
#include "report/work_buffer.h"

#include "report/message_recap.h"

char work_buffer[TEXT_CHUNK + 1];
MessageRecap message_recap;
