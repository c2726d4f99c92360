; pelka.asm: adds 1 to 5 in a loop and leaves the sum, 15, in `total`, a
; register of data bank 1, for the Pelka device PLKD01 (two program pages
; of 0x2000 words, eight data banks of 0x100 bytes). The addition is a
; subroutine in program page 1, reached with PAGESEL; BANKSEL selects the
; banks. Numbers without a prefix would be hexadecimal: every constant
; here is written 0x.. or D'..'.
        LIST    P=PLKD01

WREG    EQU     0x0A

BANK0   UDATA
count   RES     1               ; the next number to add
sum     RES     1

BANK1   UDATA
total   RES     1

; A Pelka device starts at 0; its interrupt vectors are 8, 0x10, 0x18
; and 0x20.
RESET_VECTOR CODE 0x000
        GOTO    start

MAIN    CODE    0x028           ; after the interrupt vectors
start:
        BANKSEL count
        MOVLW   D'5'
        MOVWF   count
        CLRF    sum, 1          ; 1: the register only, not W too
loop:                           ; a label on a line of its own: BANKSEL and
        PAGESEL add_count       ; PAGESEL take none
        CALL    add_count
        PAGESEL loop
        DECFSZ  count, F
        GOTO    loop
        MOVFP   sum, WREG
        BANKSEL total
        MOVWF   total
done:   GOTO    done

; In program page 1.
PAGE1   CODE    0x2000
add_count:
        MOVFP   count, WREG
        ADDWF   sum, F
        RETURN
        END
