; The boot sector that Format writes: an 8086 start-up program and the
; places it reads its facts from. The build assembles this file into the
; 512-byte template (BootSector.bin, then a C++ byte table); Format copies
; the template and fills in the fields marked "filled by Format".
;
; Layout (offsets in the sector; every byte not named here is 0):
;   00h   3  jump to the program (EB 3E), NOP
;   03h  27  OEM name and BIOS parameter block, filled by Format
;   20h  11  diskette parameter table overrides, laid out like the BIOS's
;            table; 0 means "take the BIOS's value". Filled by Format.
;   30h   3  track, head, sector of the first root directory sector
;   33h   3  track, head, sector of the first data sector
;   36h   2  first data sector as a logical sector number
;   38h   1  sectors still to load (the program's own counter)
;   40h      the program
;   1FEh  2  55h AAh
; The volume label lives in the root directory only.
;
; The BIOS loads the sector to 0000:7C00 and jumps there with DL = drive.
; The program reads the first root directory sector to 0000:0500, checks
; that the first two entries are the DOS system files, loads the first
; one from the first data sector on to 0000:0700 a track at a time, and
; jumps to it at 0070:0000 with CX = diskette drives (at least 2), AX = 0,
; DL = 0 and BX = the first data sector. When the disk cannot be read or
; holds no system, it says so, waits for a key, puts the BIOS's parameter
; table back and restarts the machine through INT 19h.

        cpu     8086
        bits    16

BASE            equ     7C00h
BPB_BYTES       equ     0Bh             ; bytes per sector
BPB_SECTORS     equ     18h             ; sectors per track
BPB_HEADS       equ     1Ah             ; heads
PARAMS          equ     20h
ROOT_AT         equ     30h
DATA_AT         equ     33h
DATA_SECTOR     equ     36h
LEFT            equ     38h
PROGRAM         equ     40h

DIRECTORY       equ     0500h           ; where the root directory sector goes
SYSTEM_SEGMENT  equ     0070h           ; where the first system file goes
SYSTEM_LOAD     equ     SYSTEM_SEGMENT * 16
PARAM_VECTOR    equ     1Eh * 4

        org     BASE

        jmp     short start
        nop
        times   PROGRAM - ($ - $$) db 0

start:
        cli
        cld
        xor     ax, ax
        mov     ss, ax
        mov     sp, BASE
        mov     bp, sp                  ; [bp + n]: byte n of this sector
        mov     es, ax
        mov     ds, ax
        ; Our parameter table: each byte left 0 takes the BIOS's.
        mov     bx, PARAM_VECTOR
        lds     si, [bx]
        mov     [bp + old_vector - BASE], si
        mov     [bp + old_vector - BASE + 2], ds
        mov     di, BASE + PARAMS
        mov     cx, 11
.merge:
        lodsb
        cmp     byte [es:di], 0
        jne     .keep
        mov     [es:di], al
.keep:
        inc     di
        loop    .merge
        push    es
        pop     ds
        mov     word [bx], BASE + PARAMS
        mov     [bx + 2], ds
        sti
        xor     ax, ax                  ; reset the diskette system
        xor     dx, dx
        int     13h
        jc      disk_failure

        ; The first root directory sector.
        mov     ax, 0201h
        mov     bx, DIRECTORY
        mov     ch, [bp + ROOT_AT]
        mov     dh, [bp + ROOT_AT + 1]
        mov     cl, [bp + ROOT_AT + 2]
        xor     dl, dl
        int     13h
        jc      disk_failure

        mov     di, ibm_names
        call    system_names
        je      load
        mov     di, ms_names
        call    system_names
        jne     no_system

load:
        ; Sectors to load: the low 16 bits of the file's size in sectors, + 1.
        mov     ax, [DIRECTORY + 1Ch]
        xor     dx, dx
        div     word [bp + BPB_BYTES]
        inc     ax
        mov     [bp + LEFT], al
        mov     bx, SYSTEM_LOAD
        mov     ch, [bp + DATA_AT]
        mov     dh, [bp + DATA_AT + 1]
        mov     cl, [bp + DATA_AT + 2]
.track:
        ; From the current sector to the end of the track, or what is left.
        mov     al, [bp + BPB_SECTORS]
        sub     al, cl
        inc     al
        cmp     al, [bp + LEFT]
        jbe     .read
        mov     al, [bp + LEFT]
.read:
        mov     ah, 02h
        xor     dl, dl
        push    ax
        int     13h
        pop     ax
        jc      disk_failure
        sub     [bp + LEFT], al
        jz      start_system
        mov     ah, al                  ; the buffer moves on by 512 per sector
        xor     al, al
        shl     ax, 1
        add     bx, ax
        mov     cl, 1                   ; sector 1 of the next head or track
        inc     dh
        cmp     dh, [bp + BPB_HEADS]
        jb      .track
        xor     dh, dh
        inc     ch
        jmp     short .track

start_system:
        int     11h                     ; diskette drives from the equipment list
        mov     cl, 6
        shr     ax, cl
        and     ax, 3
        inc     ax
        cmp     ax, 1
        jne     .drives
        inc     ax                      ; one drive serves as A: and B:
.drives:
        mov     cx, ax
        xor     ax, ax
        xor     dx, dx
        mov     bx, [bp + DATA_SECTOR]
        jmp     SYSTEM_SEGMENT:0000h

; ZF set when the first two directory entries carry the 22 bytes at DI.
system_names:
        mov     si, DIRECTORY
        mov     cx, 11
        repe    cmpsb
        jne     .done
        mov     si, DIRECTORY + 32
        mov     cx, 11
        repe    cmpsb
.done:
        ret

disk_failure:
        mov     si, boot_failure
        jmp     short failed
no_system:
        mov     si, non_system
failed:
        call    show
        mov     si, replace
        call    show
        xor     ah, ah
        int     16h
        mov     si, old_vector          ; DS = ES = 0 since the start
        mov     di, PARAM_VECTOR
        movsw
        movsw
        int     19h

; Writes the NUL-terminated text at SI through the BIOS teletype service.
show:
        lodsb
        or      al, al
        jz      .done
        mov     ah, 0Eh
        mov     bx, 0007h
        int     10h
        jmp     short show
.done:
        ret

old_vector      dw      0, 0
boot_failure    db      10, 13, "Disk Boot Failure", 0
non_system      db      10, 13, "Non-System disk or disk error", 0
replace         db      10, 13, "Replace and press any key when ready", 10, 13, 0
ibm_names       db      "IBMBIO  COM", "IBMDOS  COM"
ms_names        db      "IO      SYS", "MSDOS   SYS"

        times   510 - ($ - $$) db 0
        dw      0AA55h
