; A stand-in for the first DOS system file, for the boot tests: started at
; 0070:0000 by the boot sector, it writes the registers it was handed to
; row 12 of the colour screen ("PROBE AX=0000 BX=000C CX=0002 DX=0000")
; and halts.

        cpu     8086
        bits    16
        org     0

start:
        push    dx
        push    cx
        push    bx
        push    ax
        push    cs
        pop     ds
        mov     ax, 0B800h
        mov     es, ax
        mov     di, 12 * 160
        cld
        mov     si, title
        mov     cx, 5
        call    text
        mov     cx, 4                   ; AX, BX, CX, DX
.register:
        push    cx
        mov     cx, 4
        call    text                    ; " AX=" ...
        pop     cx
        pop     ax
        call    hex
        loop    .register
.halt:
        hlt
        jmp     short .halt

; CX characters from DS:SI to the screen at ES:DI.
text:
        lodsb
        mov     ah, 07h
        stosw
        loop    text
        ret

; AX as four hexadecimal digits at ES:DI.
hex:
        push    cx
        mov     dx, ax
        mov     cx, 4
.digit:
        push    cx
        mov     cl, 4
        rol     dx, cl
        pop     cx
        mov     al, dl
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 7
.put:
        mov     ah, 07h
        stosw
        loop    .digit
        pop     cx
        ret

title   db      "PROBE"
names   db      " AX=", " BX=", " CX=", " DX="
