; kesta.asm: adds 1 to 5 in a loop and leaves the sum, 15, in `total`, a
; register of data bank 1, for the Kesta device KSTD04 (two program pages
; of 0x200 words, two data banks of 0x20 bytes). The addition is a
; subroutine in program page 1, reached with PAGESEL; BANKSEL selects the
; bank of `total`. Numbers without a prefix would be hexadecimal: every
; constant here is written 0x.. or D'..'.
        LIST    P=KSTD04

BANK0   UDATA
count   RES     1               ; in bank 0: the next number to add
sum     RES     1

BANK1   UDATA
total   RES     1               ; in bank 1

; A Kesta device starts at the last word of program memory, then goes on
; at 0: a jump to the start there, and the start itself at 0.
RESET_VECTOR CODE 0x3FF
        GOTO    start

START   CODE    0x000
start:
        BANKSEL count
        MOVLW   D'5'
        MOVWF   count
        CLRF    sum
loop:                           ; a label on a line of its own: BANKSEL and
        PAGESEL add_count       ; PAGESEL take none
        CALL    add_count
        PAGESEL loop
        DECFSZ  count, F
        GOTO    loop
        MOVF    sum, W
        BANKSEL total
        MOVWF   total
        BANKSEL count
done:   GOTO    done

; In page 1, and in the first half of it, where a call can reach.
PAGE1   CODE    0x200
add_count:
        MOVF    count, W
        ADDWF   sum, F
        RETLW   0
        END
