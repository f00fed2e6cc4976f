; MEMPROBE.COM: what the services of memory past the first megabyte answer, one probe
; a screen, picked by the first letter of the command tail:
;   A  the A20 gate (INT 15h 24xxh, the keyboard controller, port 92h), seen as the wrap
;      at 1 MiB
;   I  INT 15h's sizes and map (88h, E801h, E820h, C0h) and a block move (87h)
;   X  the XMS driver: version, free, allocate, move, lock, resize, free, HMA, A20
;   E  the EMS driver: EMMXXXX0, status, frame, pages, allocate, map, move, free
; Each line is a label and the registers that matter, in hex.
bits 16
cpu 386
org 100h
start:
        mov     al, [82h]
        and     al, 0DFh
        cmp     al, 'A'
        je      probe_a20
        cmp     al, 'I'
        je      probe_int15
        cmp     al, 'X'
        je      probe_xms
        cmp     al, 'E'
        je      probe_ems
        mov     dx, usage
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h

; --- helpers ------------------------------------------------------------------------
; Prints the $-ended string at DX.
print:  push    ax
        mov     ah, 09h
        int     21h
        pop     ax
        ret
; Prints AX as four hex digits and a space.
hex16:  push    ax
        push    cx
        push    dx
        mov     cx, 4
.digit: rol     ax, 4
        push    ax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .out
        add     al, 7
.out:   mov     dl, al
        mov     ah, 02h
        int     21h
        pop     ax
        loop    .digit
        mov     dl, ' '
        mov     ah, 02h
        int     21h
        pop     dx
        pop     cx
        pop     ax
        ret
; Prints EAX as eight hex digits and a space.
hex32:  push    eax
        shr     eax, 16
        call    hexraw
        pop     eax
        jmp     hex16
hexraw: push    ax
        push    cx
        push    dx
        mov     cx, 4
.digit: rol     ax, 4
        push    ax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .out
        add     al, 7
.out:   mov     dl, al
        mov     ah, 02h
        int     21h
        pop     ax
        loop    .digit
        pop     dx
        pop     cx
        pop     ax
        ret
; Prints the carry flag as "c1 " or "c0 ", keeping the flags.
carry:  pushf
        push    dx
        mov     dx, c1
        jc      .set
        mov     dx, c0
.set:   call    print
        pop     dx
        popf
        ret
newline:
        push    dx
        mov     dx, crlf
        call    print
        pop     dx
        ret
done:   mov     ax, 4C00h
        int     21h

; --- A: the A20 gate ------------------------------------------------------------------
; Prints "wrap" when FFFF:0510 is 0000:0500 (A20 off) and "high" when it is not.
wrap:   push    ds
        push    es
        xor     ax, ax
        mov     ds, ax
        mov     ax, 0FFFFh
        mov     es, ax
        mov     bl, [500h]
        mov     bh, [es:510h]
        mov     byte [500h], 11h
        mov     byte [es:510h], 22h
        mov     al, [500h]
        mov     [es:510h], bh
        mov     [500h], bl
        pop     es
        pop     ds
        mov     dx, t_wrap
        cmp     al, 22h
        je      .say
        mov     dx, t_high
.say:   call    print
        jmp     newline
; Waits for the keyboard controller's input buffer to empty.
kbc_wait:
        in      al, 64h
        test    al, 2
        jnz     kbc_wait
        ret
kbc_out:                                 ; the output port gets AH
        call    kbc_wait
        mov     al, 0D1h
        out     64h, al
        call    kbc_wait
        mov     al, ah
        out     60h, al
        jmp     kbc_wait

probe_a20:
        mov     dx, l_boot
        call    print
        call    wrap
        mov     dx, l_2402
        call    print
        mov     ax, 2402h
        int     15h
        call    carry
        call    hex16
        call    newline
        mov     dx, l_2403
        call    print
        mov     ax, 2403h
        int     15h
        call    carry
        call    hex16
        mov     ax, bx
        call    hex16
        call    newline
        mov     dx, l_2401
        call    print
        mov     ax, 2401h
        int     15h
        call    carry
        call    hex16
        call    wrap
        mov     dx, l_2402
        call    print
        mov     ax, 2402h
        int     15h
        call    carry
        call    hex16
        call    newline
        mov     dx, l_2400
        call    print
        mov     ax, 2400h
        int     15h
        call    carry
        call    hex16
        call    wrap
        mov     dx, l_kbc_on
        call    print
        mov     ah, 0DFh
        call    kbc_out
        call    wrap
        mov     dx, l_kbc_off
        call    print
        mov     ah, 0DDh
        call    kbc_out
        call    wrap
        mov     dx, l_92_on
        call    print
        in      al, 92h
        or      al, 2
        out     92h, al
        call    wrap
        mov     dx, l_92_off
        call    print
        in      al, 92h
        and     al, 0FCh
        out     92h, al
        call    wrap
        jmp     done

; --- I: INT 15h's memory services -------------------------------------------------------
probe_int15:
        mov     dx, l_88
        call    print
        mov     ah, 88h
        clc
        int     15h
        call    carry
        call    hex16
        call    newline
        mov     dx, l_e801
        call    print
        mov     ax, 0E801h
        clc
        int     15h
        call    carry
        call    hex16
        mov     ax, bx
        call    hex16
        mov     ax, cx
        call    hex16
        mov     ax, dx
        call    hex16
        call    newline
        mov     dx, l_c0
        call    print
        mov     ah, 0C0h
        int     15h
        call    carry
        mov     al, ah
        xor     ah, ah
        call    hex16
        mov     ax, [es:bx]
        call    hex16
        mov     ax, [es:bx+2]
        xchg    al, ah
        call    hex16
        mov     ax, [es:bx+4]
        xchg    al, ah
        call    hex16
        push    cs
        pop     es
        call    newline
        ; The memory map, entry by entry.
        xor     ebx, ebx
.map:   mov     dx, l_e820
        call    print
        mov     eax, 0E820h
        mov     edx, 534D4150h
        mov     ecx, 20
        mov     di, entry
        int     15h
        call    carry
        jc      .mapped
        mov     eax, [entry]
        call    hex32
        mov     eax, [entry+8]
        call    hex32
        mov     eax, [entry+16]
        call    hex32
        call    newline
        test    ebx, ebx
        jnz     .map
        jmp     .move
.mapped:
        mov     al, ah
        xor     ah, ah
        call    hex16
        call    newline
        ; The block move: 32 bytes to 2 MiB and back.
.move:  mov     dx, l_87
        call    print
        mov     word [gdt+10h], 0FFFFh
        mov     word [gdt+18h], 0FFFFh
        mov     ax, cs
        movzx   eax, ax
        shl     eax, 4
        add     eax, pattern
        mov     [gdt+12h], ax
        shr     eax, 16
        mov     [gdt+14h], al
        mov     dword [gdt+1Ah], 200000h
        mov     byte [gdt+1Dh], 93h
        mov     si, gdt
        mov     cx, 16
        mov     ah, 87h
        int     15h
        call    carry
        mov     al, ah
        xor     ah, ah
        call    hex16
        mov     dword [gdt+12h], 200000h
        mov     byte [gdt+15h], 93h
        mov     ax, cs
        movzx   eax, ax
        shl     eax, 4
        add     eax, back
        mov     [gdt+1Ah], ax
        shr     eax, 16
        mov     [gdt+1Ch], al
        mov     byte [gdt+1Dh], 93h
        mov     si, gdt
        mov     cx, 16
        mov     ah, 87h
        int     15h
        call    carry
        mov     si, pattern
        mov     di, back
        mov     cx, 32
        repe    cmpsb
        mov     dx, t_same
        je      .said
        mov     dx, t_differ
.said:  call    print
        call    newline
        ; A move to past the memory fitted (base FF000000h).
        mov     dx, l_87_limit
        call    print
        mov     byte [gdt+1Fh], 0FFh
        mov     si, gdt
        mov     cx, 16
        mov     ah, 87h
        int     15h
        call    carry
        mov     al, ah
        xor     ah, ah
        call    hex16
        call    newline
        jmp     done

; --- X: the XMS driver -------------------------------------------------------------------
xcall:  call    far [xms]
        ret
; Prints AX and BL after a call.
axbl:   call    hex16
        push    ax
        mov     al, bl
        xor     ah, ah
        call    hex16
        pop     ax
        ret
probe_xms:
        mov     dx, l_4300
        call    print
        mov     ax, 4300h
        int     2Fh
        xor     ah, ah
        call    hex16
        call    newline
        cmp     al, 80h
        jne     done
        mov     ax, 4310h
        int     2Fh
        mov     [xms], bx
        mov     [xms+2], es
        push    cs
        pop     es
        mov     dx, l_x00
        call    print
        mov     ah, 00h
        call    xcall
        call    hex16
        mov     ax, bx
        call    hex16
        mov     ax, dx
        call    hex16
        call    newline
        call    xfree
        mov     dx, l_x09
        call    print
        mov     ah, 09h
        mov     dx, 64
        call    xcall
        mov     [handle], dx
        mov     bl, 0
        call    axbl
        call    newline
        call    xfree
        ; 256 bytes into the block at 1000h and back.
        mov     dx, l_x0b
        call    print
        mov     word [move_src], 0
        mov     word [move_src+2], pattern
        mov     [move_src+4], cs
        mov     ax, [handle]
        mov     [move_dst], ax
        mov     dword [move_dst+2], 1000h
        mov     ah, 0Bh
        mov     si, move
        call    xcall
        call    axbl
        mov     ax, [handle]
        mov     [move_src], ax
        mov     dword [move_src+2], 1000h
        mov     word [move_dst], 0
        mov     word [move_dst+2], back
        mov     [move_dst+4], cs
        mov     ah, 0Bh
        mov     si, move
        call    xcall
        call    axbl
        mov     si, pattern
        mov     di, back
        mov     cx, 32
        repe    cmpsb
        mov     dx, t_same
        je      .said
        mov     dx, t_differ
.said:  call    print
        call    newline
        mov     dx, l_x0b_odd
        call    print
        mov     dword [move], 3
        mov     ah, 0Bh
        mov     si, move
        call    xcall
        call    axbl
        call    newline
        mov     dx, l_x0e
        call    print
        mov     ah, 0Eh
        mov     dx, [handle]
        call    xcall
        call    hex16
        mov     ax, bx
        call    hex16
        mov     ax, dx
        call    hex16
        call    newline
        mov     dx, l_x0c
        call    print
        mov     ah, 0Ch
        mov     dx, [handle]
        call    xcall
        call    hex16
        mov     ah, 0Dh
        mov     dx, [handle]
        call    xcall
        call    axbl
        mov     ah, 0Dh
        mov     dx, [handle]
        call    xcall
        call    axbl
        call    newline
        mov     dx, l_x0f
        call    print
        mov     ah, 0Fh
        mov     bx, 128
        mov     dx, [handle]
        call    xcall
        call    axbl
        mov     ah, 0Eh
        mov     dx, [handle]
        call    xcall
        mov     ax, dx
        call    hex16
        call    newline
        mov     dx, l_x0a
        call    print
        mov     ah, 0Ah
        mov     dx, [handle]
        call    xcall
        call    axbl
        mov     ah, 0Ah
        mov     dx, [handle]
        call    xcall
        call    axbl
        call    newline
        call    xfree
        mov     dx, l_x01
        call    print
        mov     ah, 01h
        mov     dx, 0FFFFh
        call    xcall
        call    axbl
        mov     ah, 02h
        call    xcall
        call    axbl
        mov     ah, 02h
        call    xcall
        call    axbl
        call    newline
        mov     dx, l_x05
        call    print
        mov     ah, 05h
        call    xcall
        call    axbl
        mov     ah, 07h
        call    xcall
        call    axbl
        call    wrap
        mov     dx, l_x06
        call    print
        mov     ah, 06h
        call    xcall
        call    axbl
        mov     ah, 07h
        call    xcall
        call    axbl
        call    wrap
        mov     dx, l_x77
        call    print
        mov     ah, 77h
        call    xcall
        call    axbl
        call    newline
        jmp     done
xfree:  mov     dx, l_x08
        call    print
        mov     ah, 08h
        mov     bl, 0
        call    xcall
        call    hex16
        mov     ax, dx
        call    axbl
        jmp     newline

; --- E: the EMS driver ----------------------------------------------------------------
; Prints AH after a call.
status: push    ax
        mov     al, ah
        xor     ah, ah
        call    hex16
        pop     ax
        ret
probe_ems:
        mov     dx, l_open
        call    print
        mov     ax, 3D00h
        mov     dx, emm_name
        int     21h
        call    carry
        jc      .closed
        mov     bx, ax
        mov     ax, 4400h
        int     21h
        mov     ax, dx
        call    hex16
        mov     ah, 3Eh
        int     21h
.closed:
        call    newline
        mov     dx, l_e40
        call    print
        mov     ah, 40h
        int     67h
        call    status
        mov     ah, 41h
        int     67h
        call    status
        mov     ax, bx
        call    hex16
        mov     ah, 46h
        int     67h
        call    hex16
        call    newline
        mov     dx, l_e42
        call    print
        mov     ah, 42h
        int     67h
        call    status
        mov     ax, bx
        call    hex16
        mov     ax, dx
        call    hex16
        call    newline
        mov     dx, l_e43
        call    print
        mov     ah, 43h
        mov     bx, 4
        int     67h
        call    status
        mov     [handle], dx
        mov     ax, dx
        call    hex16
        mov     ah, 42h
        int     67h
        mov     ax, bx
        call    hex16
        mov     ah, 4Bh
        int     67h
        mov     ax, bx
        call    hex16
        call    newline
        ; Page 0 and page 1 through frame position 0, then page 0 again.
        mov     dx, l_e44
        call    print
        mov     ax, 4400h
        mov     bx, 0
        mov     dx, [handle]
        int     67h
        call    status
        push    es
        mov     ax, 0E000h
        mov     es, ax
        mov     byte [es:0], 5Ah
        mov     ax, 4400h
        mov     bx, 1
        mov     dx, [handle]
        int     67h
        mov     byte [es:0], 0A5h
        mov     ax, 4400h
        mov     bx, 0
        mov     dx, [handle]
        int     67h
        mov     al, [es:0]
        xor     ah, ah
        call    hex16
        mov     ax, 4401h
        mov     bx, 1
        mov     dx, [handle]
        int     67h
        mov     al, [es:4000h]
        xor     ah, ah
        call    hex16
        pop     es
        call    newline
        ; 32 bytes into page 2 at 100h and back.
        mov     dx, l_e57
        call    print
        mov     dword [region], 32
        mov     byte [region+4], 0
        mov     word [region+5], 0
        mov     word [region+7], pattern
        mov     [region+9], cs
        mov     byte [region+11], 1
        mov     ax, [handle]
        mov     [region+12], ax
        mov     word [region+14], 100h
        mov     word [region+16], 2
        mov     ax, 5700h
        mov     si, region
        int     67h
        call    status
        mov     byte [region+4], 1
        mov     ax, [handle]
        mov     [region+5], ax
        mov     word [region+7], 100h
        mov     word [region+9], 2
        mov     byte [region+11], 0
        mov     word [region+12], 0
        mov     word [region+14], back
        mov     [region+16], cs
        mov     ax, 5700h
        mov     si, region
        int     67h
        call    status
        mov     si, pattern
        mov     di, back
        mov     cx, 32
        repe    cmpsb
        mov     dx, t_same
        je      .said
        mov     dx, t_differ
.said:  call    print
        call    newline
        mov     dx, l_e4c
        call    print
        mov     ah, 4Ch
        mov     dx, [handle]
        int     67h
        call    status
        mov     ax, bx
        call    hex16
        call    newline
        mov     dx, l_e_bad
        call    print
        mov     ax, 4404h
        mov     bx, 0
        mov     dx, [handle]
        int     67h
        call    status
        mov     ax, 4400h
        mov     bx, 9
        mov     dx, [handle]
        int     67h
        call    status
        mov     ah, 43h
        mov     bx, 0
        int     67h
        call    status
        mov     ah, 43h
        mov     bx, 7FFFh
        int     67h
        call    status
        call    newline
        mov     dx, l_e45
        call    print
        mov     ah, 45h
        mov     dx, [handle]
        int     67h
        call    status
        mov     ah, 45h
        mov     dx, [handle]
        int     67h
        call    status
        mov     ah, 42h
        int     67h
        mov     ax, bx
        call    hex16
        call    newline
        jmp     done

usage   db      'MEMPROBE A|I|X|E', 13, 10, '$'
crlf    db      13, 10, '$'
c0      db      'c0 $'
c1      db      'c1 $'
t_wrap  db      'wrap$'
t_high  db      'high$'
t_same  db      'same$'
t_differ db     'differ$'
l_boot  db      'boot $'
l_2400  db      '2400 $'
l_2401  db      '2401 $'
l_2402  db      '2402 $'
l_2403  db      '2403 $'
l_kbc_on db     'kbc DF $'
l_kbc_off db    'kbc DD $'
l_92_on db      '92 on $'
l_92_off db     '92 off $'
l_88    db      '88 $'
l_e801  db      'E801 $'
l_c0    db      'C0 $'
l_e820  db      'E820 $'
l_87    db      '87 $'
l_87_limit db   '87 past memory $'
l_4300  db      '4300 $'
l_x00   db      'x00 $'
l_x08   db      'x08 $'
l_x09   db      'x09 $'
l_x0b   db      'x0B $'
l_x0b_odd db    'x0B odd $'
l_x0e   db      'x0E $'
l_x0c   db      'x0C x0D x0D $'
l_x0f   db      'x0F $'
l_x0a   db      'x0A x0A $'
l_x01   db      'x01 x02 x02 $'
l_x05   db      'x05 x07 $'
l_x06   db      'x06 x07 $'
l_x77   db      'x77 $'
l_open  db      'EMMXXXX0 $'
l_e40   db      '40 41 46 $'
l_e42   db      '42 $'
l_e43   db      '43 42 4B $'
l_e44   db      '44 $'
l_e57   db      '57 57 $'
l_e4c   db      '4C $'
l_e_bad db      '44 44 43 43 $'
l_e45   db      '45 45 42 $'
emm_name db     'EMMXXXX0', 0
pattern db      'The quick brown fox jumps over the lazy dog, twice.', 0
        times   256 db 0
xms     dd      0
handle  dw      0
move    dd      256
move_src times 6 db 0
move_dst times 6 db 0
entry   times 20 db 0
region  times 18 db 0
gdt     times 48 db 0
back    times 256 db 0
