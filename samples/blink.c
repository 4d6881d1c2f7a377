/*
 * Tiny LED blinker for the ATmega8 (LED on PB0).
 *
 * The blink rhythm lives in an initialised RAM array so that the flash
 * image also carries a .data block (copied to RAM by the C start-up code)
 * after .text, like most real programs do.
 */
#define F_CPU 1000000UL

#include <stdint.h>
#include <avr/io.h>
#include <util/delay.h>

static uint8_t rhythm[] = { 3, 1, 1, 1, 3, 5 };

int main(void)
{
    DDRB |= _BV(PB0);
    for (;;) {
        for (uint8_t i = 0; i < sizeof rhythm; ++i) {
            PORTB ^= _BV(PB0);
            for (uint8_t t = rhythm[i]; t != 0; --t)
                _delay_ms(100);
        }
        rhythm[0] ^= 2; /* keeps the array writable, i.e. in .data */
    }
}
