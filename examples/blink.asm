; blink.asm: toggles bit 0 of a data register, with a delay loop between.
        LIST    P=ZNDE23X
COUNT   EQU     0x20
LATCH   EQU     0x21

        ORG     0
start:  CLRF    LATCH, 0
loop:   BTG     LATCH, 0, 0
        MOVLW   0xFF
        MOVWF   COUNT, 0
delay:  DECFSZ  COUNT, 1, 0
        BRA     delay
        GOTO    loop
        END
