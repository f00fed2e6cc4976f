; MEMHOLD.COM: keeps 768 KiB in EMS and 1 MiB in XMS, more than conventional memory
; holds, and reads it all back. Each 16 KiB EMS page and each 1 KiB XMS block is filled
; with a word of its own number; it prints one line a driver, "ok" or where it failed,
; and ends with return code 0 when both held.
bits 16
cpu 386
org 100h
EMS_PAGES equ 48
XMS_BLOCKS equ 1024
start:
        mov     byte [failed], 0
        call    ems
        call    xms
        mov     al, [failed]
        mov     ah, 4Ch
        int     21h

say:    mov     ah, 09h
        int     21h
        ret
fail:   mov     byte [failed], 1
        jmp     say

ems:    mov     ah, 43h
        mov     bx, EMS_PAGES
        int     67h
        mov     [handle], dx
        mov     dx, e_alloc
        test    ah, ah
        jnz     fail
        push    es
        mov     ax, 0E000h
        mov     es, ax
        xor     bp, bp                  ; the page
.fill:  call    .map
        jnz     .broken
        mov     ax, bp
        xor     ax, 0A55Ah
        xor     di, di
        mov     cx, 2000h
        cld
        rep     stosw
        inc     bp
        cmp     bp, EMS_PAGES
        jb      .fill
        xor     bp, bp
.check: call    .map
        jnz     .broken
        mov     ax, bp
        xor     ax, 0A55Ah
        xor     di, di
        mov     cx, 2000h
        repe    scasw
        jne     .differ
        inc     bp
        cmp     bp, EMS_PAGES
        jb      .check
        pop     es
        mov     ah, 45h
        mov     dx, [handle]
        int     67h
        mov     dx, e_ok
        jmp     say
.map:   mov     ax, 4400h
        mov     bx, bp
        mov     dx, [handle]
        int     67h
        test    ah, ah
        ret
.broken:
        pop     es
        mov     dx, e_map
        jmp     fail
.differ:
        pop     es
        mov     dx, e_differ
        jmp     fail

xms:    mov     ax, 4300h
        int     2Fh
        mov     dx, x_none
        cmp     al, 80h
        jne     fail
        mov     ax, 4310h
        int     2Fh
        mov     [driver], bx
        mov     [driver+2], es
        push    cs
        pop     es
        mov     ah, 09h
        mov     dx, XMS_BLOCKS
        call    far [driver]
        mov     [handle], dx
        mov     dx, x_alloc
        test    ax, ax
        jz      fail
        xor     bp, bp                  ; the block
.fill:  mov     ax, bp
        xor     ax, 3C3Ch
        mov     di, buffer
        mov     cx, 512
        cld
        rep     stosw
        mov     word [src_handle], 0
        mov     word [src_offset], buffer
        mov     [src_offset+2], cs
        mov     ax, [handle]
        mov     [dst_handle], ax
        mov     ax, bp
        movzx   eax, ax
        shl     eax, 10
        mov     [dst_offset], eax
        call    .move
        jz      .broken
        inc     bp
        cmp     bp, XMS_BLOCKS
        jb      .fill
        xor     bp, bp
.check: mov     ax, [handle]
        mov     [src_handle], ax
        mov     ax, bp
        movzx   eax, ax
        shl     eax, 10
        mov     [src_offset], eax
        mov     word [dst_handle], 0
        mov     word [dst_offset], buffer
        mov     [dst_offset+2], cs
        call    .move
        jz      .broken
        mov     ax, bp
        xor     ax, 3C3Ch
        mov     di, buffer
        mov     cx, 512
        repe    scasw
        jne     .differ
        inc     bp
        cmp     bp, XMS_BLOCKS
        jb      .check
        mov     ah, 0Ah
        mov     dx, [handle]
        call    far [driver]
        mov     dx, x_ok
        jmp     say
.move:  mov     ah, 0Bh
        mov     si, move
        call    far [driver]
        test    ax, ax
        ret
.broken:
        mov     dx, x_move
        jmp     fail
.differ:
        mov     dx, x_differ
        jmp     fail

e_ok     db     'EMS 768K ok', 13, 10, '$'
e_alloc  db     'EMS allocation failed', 13, 10, '$'
e_map    db     'EMS map failed', 13, 10, '$'
e_differ db     'EMS data differ', 13, 10, '$'
x_ok     db     'XMS 1024K ok', 13, 10, '$'
x_none   db     'no XMS driver', 13, 10, '$'
x_alloc  db     'XMS allocation failed', 13, 10, '$'
x_move   db     'XMS move failed', 13, 10, '$'
x_differ db     'XMS data differ', 13, 10, '$'
failed   db     0
handle   dw     0
driver   dd     0
move     dd     1024
src_handle dw   0
src_offset dd   0
dst_handle dw   0
dst_offset dd   0
buffer   times 1024 db 0
