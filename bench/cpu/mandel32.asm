; A Mandelbrot set of 80 by 50 points in fixed point with 12 fraction bits in 32-bit
; registers, up to 64 iterations a point, by IMUL r32,r/m32 and SAR. The checksum sums
; the iterations of every point. "MANDEL32 N" runs N rounds and prints the checksum.
        cpu     386
        org     100h

kFraction       equ     12
kOne            equ     1 << kFraction
kWidth          equ     80
kHeight         equ     50
kIterations     equ     64

start:
%include "rounds.inc"
        xor     ebp, ebp
outer:
        mov     dword [cy], -(kOne * 5 / 4)
        mov     word [row], kHeight
each_row:
        mov     ecx, -(kOne * 2)
        mov     word [column], kWidth
each_point:
        xor     esi, esi                ; x
        xor     edi, edi                ; y
        mov     dword [count], kIterations
iterate:
        mov     eax, esi
        imul    eax, eax
        sar     eax, kFraction          ; x*x
        mov     edx, edi
        imul    edx, edx
        sar     edx, kFraction          ; y*y
        lea     ebx, [eax + edx]
        cmp     ebx, 4 * kOne
        jg      escaped
        sub     eax, edx
        imul    edi, esi
        sar     edi, kFraction - 1      ; 2*x*y
        add     edi, [cy]
        lea     esi, [eax + ecx]
        dec     dword [count]
        jnz     iterate
escaped:
        add     ebp, [count]
        add     ecx, kOne * 3 / kWidth
        dec     word [column]
        jnz     each_point
        add     dword [cy], kOne * 5 / 2 / kHeight
        dec     word [row]
        jnz     each_row
%include "round_end.inc"

        align   4
cy:     dd      0
count:  dd      0
row:    dw      0
column: dw      0
