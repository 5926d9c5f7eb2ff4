/* A program linked with the shared object: prints how many messages the packet on standard input holds. */
#include <stdio.h>

long packet_messages(const void *packet, size_t size);

int main(void) {
  static char packet[1 << 16];
  size_t size = fread(packet, 1, sizeof packet, stdin);
  printf("%ld\n", packet_messages(packet, size));
  return 0;
}
