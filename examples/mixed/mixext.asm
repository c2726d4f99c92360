; mixext.asm: the assembly routines of mixed.c for the extended compiler
; program (zorvan --extended), assembled with /y. The caller pushes the
; arguments on the software stack, the last argument first, each least
; significant byte first, through POSTINC1, and removes them after the
; call; so at the entry FSR1 points just above the first argument's most
; significant byte, at FSR1 - 1. A routine reads them through PLUSW1 with
; a negative offset in W, and leaves FSR1 and FSR2 as it found them.
; Results: 8 bits in W, 16 bits in PRODL (low) and PRODH, 24 and 32 bits
; (and a float) in __RETVAL0 (retval.asm), least significant byte first.
; In extended mode an access-bank operand below 0x60 is an offset from
; FSR2: the routine's own data is banked (BANKSEL, a = 1) or reached with
; MOVFF, never through the access bank below 0x60.

        GLOBAL  add8, join16, add24, join32, negate, scale_plus
        GLOBAL  last_k                  ; a variable that C reads
        EXTERN  scale, offset           ; C functions
        EXTERN  calls                   ; a C variable
        EXTERN  __RETVAL0               ; retval.asm
        EXTERN  PLUSW1, POSTINC1, PRODL, PRODH   ; registers.asm

MIX_DATA UDATA
x_arg   RES     2               ; scale_plus's arguments, kept across
k_arg   RES     1               ; its calls
sum     RES     4
last_k  RES     1               ; the k of the last call of scale_plus

MIX_INIT IDATA
step    DB      1               ; initialised: start.asm copies it (_cinit)

MIX_CODE CODE

; unsigned char add8(unsigned char a, unsigned char b): a at FSR1 - 1,
; b at FSR1 - 2; the result in W.
add8:
        MOVLW   LOW -2
        MOVFF   PLUSW1, PRODL   ; b (a routine may change PROD)
        MOVLW   LOW -1
        MOVF    PLUSW1, W, 0    ; a
        ADDWF   PRODL, W, 0
        RETURN  0

; unsigned int join16(unsigned char high, unsigned char low): the result
; in PRODH:PRODL.
join16:
        MOVLW   LOW -1
        MOVFF   PLUSW1, PRODH   ; high
        MOVLW   LOW -2
        MOVFF   PLUSW1, PRODL   ; low
        RETURN  0

; unsigned short long add24(unsigned short long x, unsigned int y): x at
; FSR1 - 3 (low byte) to FSR1 - 1, y at FSR1 - 5 (low) and FSR1 - 4; the
; result in __RETVAL0 bytes 0 to 2.
add24:
        MOVLW   LOW -3
        MOVFF   PLUSW1, __RETVAL0
        MOVLW   LOW -2
        MOVFF   PLUSW1, __RETVAL0+1
        MOVLW   LOW -1
        MOVFF   PLUSW1, __RETVAL0+2
        BANKSEL __RETVAL0
        MOVLW   LOW -5
        MOVF    PLUSW1, W, 0    ; MOVLW and MOVF leave the carry alone
        ADDWF   __RETVAL0, F, 1
        MOVLW   LOW -4
        MOVF    PLUSW1, W, 0
        ADDWFC  __RETVAL0+1, F, 1
        MOVLW   0
        ADDWFC  __RETVAL0+2, F, 1
        RETURN  0

; unsigned long join32(unsigned int high, unsigned int low): high at
; FSR1 - 2 (low byte) and FSR1 - 1, low at FSR1 - 4 and FSR1 - 3; the
; result in __RETVAL0 bytes 0 to 3.
join32:
        MOVLW   LOW -4
        MOVFF   PLUSW1, __RETVAL0
        MOVLW   LOW -3
        MOVFF   PLUSW1, __RETVAL0+1
        MOVLW   LOW -2
        MOVFF   PLUSW1, __RETVAL0+2
        MOVLW   LOW -1
        MOVFF   PLUSW1, __RETVAL0+3
        RETURN  0

; float negate(float f): f at FSR1 - 4 to FSR1 - 1 (IEEE single, least
; significant byte first), where join32's two arguments lie: join32
; copies them into the result (RCALL leaves FSR1 alone), then the sign bit
; is flipped.
negate:
        RCALL   join32
        BANKSEL __RETVAL0
        BTG     __RETVAL0+3, 7, 1
        RETURN  0

; unsigned long scale_plus(unsigned int x, unsigned char k): x at FSR1 - 2
; (low byte) and FSR1 - 1, k at FSR1 - 3. Calls the C functions scale(x,
; k) and offset(k), returns the sum of their results, keeps k in last_k
; and counts the call in the C variable calls, by step. A called C
; function may change W, STATUS, BSR, PROD, FSR0, the table pointer and
; __RETVAL0, so what this routine needs after a call is in its own data.
scale_plus:
        MOVLW   LOW -2
        MOVFF   PLUSW1, x_arg
        MOVLW   LOW -1
        MOVFF   PLUSW1, x_arg+1
        MOVLW   LOW -3
        MOVFF   PLUSW1, k_arg
        MOVFF   k_arg, last_k
        BANKSEL step
        MOVF    step, W, 1
        BANKSEL calls
        ADDWF   calls, F, 1
        ; scale(x, k): k first, then x, low byte first.
        MOVFF   k_arg, POSTINC1
        MOVFF   x_arg, POSTINC1
        MOVFF   x_arg+1, POSTINC1
        CALL    scale, 0
        SUBFSR  1, 3            ; the caller removes the 3 argument bytes
        MOVFF   __RETVAL0, sum
        MOVFF   __RETVAL0+1, sum+1
        MOVFF   __RETVAL0+2, sum+2
        MOVFF   __RETVAL0+3, sum+3
        ; offset(k): a 16-bit result in PROD.
        MOVFF   k_arg, POSTINC1
        CALL    offset, 0
        SUBFSR  1, 1
        BANKSEL sum
        MOVF    PRODL, W, 0
        ADDWF   sum, F, 1
        MOVF    PRODH, W, 0
        ADDWFC  sum+1, F, 1
        MOVLW   0
        ADDWFC  sum+2, F, 1
        ADDWFC  sum+3, F, 1
        MOVFF   sum, __RETVAL0
        MOVFF   sum+1, __RETVAL0+1
        MOVFF   sum+2, __RETVAL0+2
        MOVFF   sum+3, __RETVAL0+3
        RETURN  0
        END
