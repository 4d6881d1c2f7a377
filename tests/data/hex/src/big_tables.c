/*
 * Flash filler for the large-image fixtures.
 *
 * TABLE_COUNT tables of 20480 bytes each are put in program memory, so the
 * image size can be pushed past 64 KB (ATmega128) or past 128 KB
 * (ATmega2560) without writing huge sources.  The bytes come from a
 * multiplicative hash of their index: reproducible, every value 0..255
 * occurs, and a byte almost never equals the one 64 KB further on, so a
 * loader that drops or misapplies an address-extension record produces a
 * visibly different image.
 *
 * main() sums every table through the far (ELPM) or near (LPM) flash
 * read, so none of them can be discarded by the compiler or the linker.
 */
#include <stdint.h>
#include <avr/io.h>
#include <avr/pgmspace.h>

#ifndef TABLE_COUNT
#define TABLE_COUNT 4
#endif
#if TABLE_COUNT < 1 || TABLE_COUNT > 8
#error "TABLE_COUNT must be 1..8"
#endif

#define TABLE_SIZE 20480u /* one AVR object must stay below 32 KB */

#define H(i) ((uint32_t)(i) * 2654435761UL)
#define B(i) ((uint8_t)((H(i) ^ (H(i) >> 15)) >> 9))
#define R4(i) B(i), B((i) + 1), B((i) + 2), B((i) + 3)
#define R16(i) R4(i), R4((i) + 4), R4((i) + 8), R4((i) + 12)
#define R64(i) R16(i), R16((i) + 16), R16((i) + 32), R16((i) + 48)
#define R256(i) R64(i), R64((i) + 64), R64((i) + 128), R64((i) + 192)
#define R1024(i) R256(i), R256((i) + 256), R256((i) + 512), R256((i) + 768)
#define R4096(i) R1024(i), R1024((i) + 1024), R1024((i) + 2048), R1024((i) + 3072)
#define TABLE(k)                                                          \
    {                                                                     \
        R4096((k) * 20480UL), R4096((k) * 20480UL + 4096),                \
            R4096((k) * 20480UL + 8192), R4096((k) * 20480UL + 12288),    \
            R4096((k) * 20480UL + 16384)                                  \
    }

#if defined(RAMPZ)
typedef uint32_t flash_addr;
#define FLASH_ADDR(t) pgm_get_far_address(t)
#define FLASH_READ(a) pgm_read_byte_far(a)
#else
typedef uint16_t flash_addr;
#define FLASH_ADDR(t) ((flash_addr)(t))
#define FLASH_READ(a) pgm_read_byte(a)
#endif

static uint8_t sum_table(flash_addr base)
{
    uint8_t sum = 0;
    for (uint16_t i = 0; i < TABLE_SIZE; ++i)
        sum += FLASH_READ(base + i);
    return sum;
}

static const uint8_t table0[TABLE_SIZE] PROGMEM = TABLE(0);
#if TABLE_COUNT > 1
static const uint8_t table1[TABLE_SIZE] PROGMEM = TABLE(1);
#endif
#if TABLE_COUNT > 2
static const uint8_t table2[TABLE_SIZE] PROGMEM = TABLE(2);
#endif
#if TABLE_COUNT > 3
static const uint8_t table3[TABLE_SIZE] PROGMEM = TABLE(3);
#endif
#if TABLE_COUNT > 4
static const uint8_t table4[TABLE_SIZE] PROGMEM = TABLE(4);
#endif
#if TABLE_COUNT > 5
static const uint8_t table5[TABLE_SIZE] PROGMEM = TABLE(5);
#endif
#if TABLE_COUNT > 6
static const uint8_t table6[TABLE_SIZE] PROGMEM = TABLE(6);
#endif
#if TABLE_COUNT > 7
static const uint8_t table7[TABLE_SIZE] PROGMEM = TABLE(7);
#endif

int main(void)
{
    uint8_t s = sum_table(FLASH_ADDR(table0));
#if TABLE_COUNT > 1
    s ^= sum_table(FLASH_ADDR(table1));
#endif
#if TABLE_COUNT > 2
    s ^= sum_table(FLASH_ADDR(table2));
#endif
#if TABLE_COUNT > 3
    s ^= sum_table(FLASH_ADDR(table3));
#endif
#if TABLE_COUNT > 4
    s ^= sum_table(FLASH_ADDR(table4));
#endif
#if TABLE_COUNT > 5
    s ^= sum_table(FLASH_ADDR(table5));
#endif
#if TABLE_COUNT > 6
    s ^= sum_table(FLASH_ADDR(table6));
#endif
#if TABLE_COUNT > 7
    s ^= sum_table(FLASH_ADDR(table7));
#endif
    DDRB = 0xFF;
    PORTB = s; /* shows the table checksum on port B */
    for (;;) {
    }
}
